// The privacy of jobs: a job's name, owner and originating host, and what
// else tells who printed what, are private; anyone but the job's owner and
// an administrator gets the job without them, in IPP answers and on the web
// pages alike. The rest of a job (its state, reasons, counts and times) is
// for everyone. Who the requester is comes from login-check.h; PAPPL's
// answers and pages are corrected where PAPPL makes them
// (corrections/job-privacy-guard.cpp and job-attributes-guard.cpp).
#pragma once

#include <pappl/pappl.h>

#include <string_view>

// Whether a job attribute of this name is private.
[[nodiscard]] bool IsPrivateJobAttribute(std::string_view name);

// Notes, on this thread, that PAPPL answers the client's IPP request with
// `response`: job attributes copied into it are then checked against the
// request's requester. Any web page on the thread has ended.
void NoteIppAnswer(pappl_client_t* client, ipp_t* response);

// Whether the attributes of a job or of a job's event notification, `job`,
// copied into the message `target` lose their private ones: true when
// `target` is the response of the IPP request noted on this thread and its
// requester may not see them (the job's owner is its
// job-originating-user-name).
[[nodiscard]] bool HidesPrivateJobAttributes(ipp_t* target, ipp_t* job);

// Notes, on this thread, that PAPPL draws a web page for the client now,
// until EndWebPage.
void NoteWebPage(pappl_client_t* client);
void EndWebPage();

// Whether the web page being drawn on this thread leaves out the name and
// the owner of a job of `owner` (false when no page is being drawn).
[[nodiscard]] bool WebPageHidesJobOf(std::string_view owner);
