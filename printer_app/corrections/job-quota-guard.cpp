// Held jobs are bounded, per user and in all (-o max-held-jobs-per-user,
// -o max-held-jobs). PAPPL 1.3.1 keeps any number of held jobs, each with
// its document in the spool (one anonymous client held 1.1 GB). The
// program defines PAPPL's _papplJobCreate, which makes a new job for a
// client's Print-Job or Create-Job, and passes the call on to the
// library's unless the job would be held (job-hold-until, or the printer
// holds new jobs) while its user or the server has as many held jobs as it
// may: then no job is made, and the request is answered with
// client-error-not-possible (the count: server/held-jobs.h). Jobs loaded from
// the saved state keep their numbers and are never refused. Checked
// against PAPPL 1.3.1; it can go when PAPPL limits held jobs itself. These
// definitions must be part of the program, not of a library.
#include <pappl/pappl.h>

#include "corrections/library-next.h"
#include "server/held-jobs.h"

extern "C" pappl_job_t* _papplJobCreate(pappl_printer_t* printer, int job_id, const char* username,
                                        const char* format, const char* job_name, ipp_t* attrs) {
    using Create = pappl_job_t* (*)(pappl_printer_t*, int, const char*, const char*, const char*, ipp_t*);
    static const auto next = LibraryNext<Create>("_papplJobCreate");
    if (next == nullptr) return nullptr;
    // A new job (no number yet) is made only while it may be held.
    if (job_id == 0 && !AdmitNewJob(printer, username, attrs)) return nullptr;
    return next(printer, job_id, username, format, job_name, attrs);
}
