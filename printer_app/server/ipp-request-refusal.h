// The server's side of the request check (ipp-request-check.h): PAPPL 1.3.1
// reads each IPP request with libcups's ippRead, which the program defines
// too (ipp-request-guard.cpp) and which comes here. An accepted request is
// parsed by libcups from the checked bytes; a refused one reaches PAPPL as
// a request with the refused one's header and no attributes, which PAPPL
// answers with client-error-bad-request without doing anything, and its
// response gets the refusal's own status and message before it is sent
// (ipp-response-guard.cpp calls the two functions below).
#pragma once

#include <pappl/pappl.h>

#include <cstddef>
#include <string>

// The time a client has to send a request's attributes (at most
// kMaxMessageBytes); document data after them is not bounded here.
inline constexpr int kMaxRequestReadSeconds = 30;
// The stack every thread the server starts gets at least (client threads
// among them). libcups 2.4.2's ippReadIO takes about 1.1 KiB of stack per
// collection level; kStackPerNestingLevel is four times that.
inline constexpr std::size_t kStackPerNestingLevel = 4 * 1024;
inline constexpr std::size_t kMinThreadStackBytes = 1024 * 1024;

// Makes the check ready for `system`'s requests: its refusals are logged
// there, and threads get at least kMinThreadStackBytes of stack. Returns ""
// or why the check is not in effect (the program's ippRead is not the one
// PAPPL calls).
std::string InstallRequestCheck(pappl_system_t* system);

// Reads the request on `http` into `ipp` as ippRead would, through the
// check. Returns IPP_STATE_DATA (accepted, or refused with a substitute),
// or IPP_STATE_ERROR when there is no request to answer (cut short).
ipp_state_t ReadCheckedIppRequest(http_t* http, ipp_t* ipp);

// Notes `response` when PAPPL made it for a refused request of this thread.
void NoteRefusedResponse(ipp_t* request, ipp_t* response);

// Gives the noted response of a refused request the refusal's status and
// message (any other message is left alone).
void CorrectRefusedResponse(ipp_t* response);
