// Held jobs are bounded, per user and in all (-o max-held-jobs-per-user,
// -o max-held-jobs). PAPPL 1.3.1 keeps any number of held jobs, each with
// its document in the spool (one anonymous client held 1.1 GB). The
// program defines PAPPL's _papplJobCreate, which makes a new job for a
// client's Print-Job or Create-Job, and passes the call on to the
// library's unless the job would be held (job-hold-until, or the printer
// holds new jobs) while its user or the server has as many held jobs as it
// may: then no job is made, and the request is answered with
// client-error-not-possible (request-refusal.h). Jobs loaded from the saved
// state keep their numbers and are never refused. Checked against PAPPL
// 1.3.1; it can go when PAPPL limits held jobs itself. These definitions
// must be part of the program, not of a library.
#include <pappl/pappl.h>

#include <string>
#include <string_view>

#include "corrections/library-next.h"
#include "jobs/job-limits.h"
#include "server/request-refusal.h"

namespace {

// The held jobs of every printer, and those of one user.
struct HeldCount {
    std::string_view user;
    long all = 0;
    long users = 0;
};

void CountHeldJob(pappl_job_t* job, void* data) {
    auto* count = static_cast<HeldCount*>(data);
    if (papplJobGetState(job) != IPP_JSTATE_HELD) return;
    ++count->all;
    const char* owner = papplJobGetUsername(job);
    if (owner != nullptr && count->user == owner) ++count->users;
}

void CountPrinterHeldJobs(pappl_printer_t* printer, void* data) {
    papplPrinterIterateActiveJobs(printer, CountHeldJob, data, 1, 0);
}

// Whether a job made with `attrs` on `printer` is held when it is made.
bool HeldWhenMade(pappl_printer_t* printer, ipp_t* attrs) {
    if (papplPrinterIsHoldingNewJobs(printer)) return true;
    if (attrs == nullptr) return false;
    if (ippFindAttribute(attrs, "job-hold-until-time", IPP_TAG_DATE) != nullptr) return true;
    ipp_attribute_t* until = ippFindAttribute(attrs, "job-hold-until", IPP_TAG_ZERO);
    const char* value = until != nullptr ? ippGetString(until, 0, nullptr) : nullptr;
    return value != nullptr && std::string_view(value) != "no-hold";
}

}  // namespace

extern "C" pappl_job_t* _papplJobCreate(pappl_printer_t* printer, int job_id, const char* username,
                                        const char* format, const char* job_name, ipp_t* attrs) {
    using Create = pappl_job_t* (*)(pappl_printer_t*, int, const char*, const char*, const char*, ipp_t*);
    static const auto next = LibraryNext<Create>("_papplJobCreate");
    if (next == nullptr) return nullptr;
    // A new job (no number yet) that would be held.
    if (job_id == 0 && printer != nullptr && HeldWhenMade(printer, attrs)) {
        HeldCount count{username != nullptr ? username : ""};
        papplSystemIteratePrinters(papplPrinterGetSystem(printer), CountPrinterHeldJobs, &count);
        const JobLimits& limits = Limits();
        if (count.users >= limits.maxHeldJobsPerUser) {
            RefuseThisRequest(IPP_STATUS_ERROR_NOT_POSSIBLE,
                              "You have " + std::to_string(count.users) + " held jobs, as many as a user may have (" +
                                  std::to_string(limits.maxHeldJobsPerUser) + "); release or cancel one first");
            return nullptr;
        }
        if (count.all >= limits.maxHeldJobs) {
            RefuseThisRequest(IPP_STATUS_ERROR_NOT_POSSIBLE,
                              "The printers hold " + std::to_string(count.all) + " jobs, as many as they may (" +
                                  std::to_string(limits.maxHeldJobs) + "); try again later");
            return nullptr;
        }
    }
    return next(printer, job_id, username, format, job_name, attrs);
}
