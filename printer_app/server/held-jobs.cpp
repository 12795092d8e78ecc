// The bound of held jobs; see held-jobs.h.
#include "server/held-jobs.h"

#include <string>
#include <string_view>

#include "jobs/job-limits.h"
#include "server/request-refusal.h"

namespace {

// The held jobs of every printer, and those of one user.
struct HeldCount {
    // Borrows the name AdmitNewJob was given, so a count must not outlive that call.
    std::string_view user;
    long all = 0;
    long users = 0;
};

// Active jobs also include waiting and printing ones, so the state is checked first. A held job
// without an owner counts towards the total only.
void CountHeldJob(pappl_job_t* job, void* data) {
    auto* count = static_cast<HeldCount*>(data);
    if (papplJobGetState(job) != IPP_JSTATE_HELD) return;
    ++count->all;
    const char* owner = papplJobGetUsername(job);
    if (owner != nullptr && count->user == owner) ++count->users;
}

// Passes the same HeldCount on for each printer, so the sums run across the whole system; 1 and 0
// mean from the first job, with no limit.
void CountPrinterHeldJobs(pappl_printer_t* printer, void* data) {
    papplPrinterIterateActiveJobs(printer, CountHeldJob, data, 1, 0);
}

// Whether a job made with `attrs` on `printer` is held when it is made.
bool HeldWhenMade(pappl_printer_t* printer, ipp_t* attrs) {
    if (papplPrinterIsHoldingNewJobs(printer)) return true;
    if (attrs == nullptr) return false;
    if (ippFindAttribute(attrs, "job-hold-until-time", IPP_TAG_DATE) != nullptr) return true;
    // The value may be a keyword or a name, so any value type is accepted here.
    ipp_attribute_t* until = ippFindAttribute(attrs, "job-hold-until", IPP_TAG_ZERO);
    const char* value = until != nullptr ? ippGetString(until, 0, nullptr) : nullptr;
    // Any value but "no-hold" counts as a hold, "indefinite" for example.
    return value != nullptr && std::string_view(value) != "no-hold";
}

}  // namespace

bool AdmitNewJob(pappl_printer_t* printer, const char* username, ipp_t* attrs) {
    if (printer == nullptr || !HeldWhenMade(printer, attrs)) return true;
    HeldCount count{username != nullptr ? username : ""};
    papplSystemIteratePrinters(papplPrinterGetSystem(printer), CountPrinterHeldJobs, &count);
    const JobLimits& limits = Limits();
    // The new job is not in the count yet: with a limit of 5, a user with 4 held jobs passes and
    // one with 5 is refused. This bound goes first, so that users at both limits hear what they
    // can do themselves.
    if (count.users >= limits.maxHeldJobsPerUser) {
        RefuseThisRequest(IPP_STATUS_ERROR_NOT_POSSIBLE,
                          "You have " + std::to_string(count.users) + " held jobs, as many as a user may have (" +
                              std::to_string(limits.maxHeldJobsPerUser) + "); release or cancel one first");
        return false;
    }
    if (count.all >= limits.maxHeldJobs) {
        RefuseThisRequest(IPP_STATUS_ERROR_NOT_POSSIBLE,
                          "The printers hold " + std::to_string(count.all) + " jobs, as many as they may (" +
                              std::to_string(limits.maxHeldJobs) + "); try again later");
        return false;
    }
    return true;
}
