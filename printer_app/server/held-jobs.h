// Held jobs are bounded, per user and in all (-o max-held-jobs-per-user,
// -o max-held-jobs): each holds its document in the spool (held-jobs.cpp).
#pragma once

#include <pappl/pappl.h>

// Whether a new job of `username` made with `attrs` on `printer` may be
// made: false, with the request refused as client-error-not-possible
// (request-refusal.h), when the job would be held (job-hold-until, or the
// printer holds new jobs) while its user or the server has as many held
// jobs as it may.
[[nodiscard]] bool AdmitNewJob(pappl_printer_t* printer, const char* username, ipp_t* attrs);
