// The end of a job; see job-result.h.
#include "jobs/job-result.h"

#include <algorithm>
#include <limits>

#include "devices/device-job.h"
#include "jobs/filter-process.h"
#include "jobs/job-limits.h"
#include "jobs/job-setup.h"
#include "log/app-log.h"
#include "model/model-info.h"
#include "state/job-counts.h"
#include "state/state-file.h"

bool AbortJob(pappl_job_t* job, pappl_jreason_t reason, const std::string& message) {
    // A job cancelled while it was being set up or read fails on the way
    // out (its document gone, its pages cut): it ends as cancelled.
    if (papplJobIsCanceled(job)) {
        LogJob(job, PAPPL_LOGLEVEL_INFO, "Cancelled (%s)", message.c_str());
        return true;
    }
    LogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
    papplJobSetMessage(job, "%s", message.c_str());
    papplJobSetReasons(job, reason, PAPPL_JREASON_NONE);
    return false;
}

bool StartJob(pappl_job_t* job, const pappl_pr_options_t& options, const ModelInfo& model, PrinterJobSetup& setup,
              FilterProcess& filter) {
    // From here on the job may reach the printer: the state file says it is
    // printing, so that a server stopped now ends it when it starts again.
    RegisterJob(job);
    (void)SaveStateNow(papplPrinterGetSystem(papplJobGetPrinter(job)));
    std::string error = BuildJobSetup(job, options, model, setup);
    if (error.empty()) error = DeviceStartJob(filter.device(), job);
    if (error.empty()) {
        error = filter.Start(setup);
        // The device let go of a job that never began.
        if (!error.empty()) (void)DeviceFinishJob(filter.device(), false);
    }
    return error.empty() || AbortJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, error);
}

bool FinishJob(pappl_job_t* job, FilterProcess& filter, const std::string& documentError) {
    std::string filterError = filter.Finish();
    // The device keeps what a whole or cancelled job sent (zxfilter ends a
    // cancelled job well-formed) and drops any other job's output.
    bool keep = !filter.timedOut() && (filter.cancelled() || (documentError.empty() && filterError.empty()));
    std::string deviceError = DeviceFinishJob(filter.device(), keep);
    if (filter.timedOut()) {
        return AbortJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM,
                        "The document took longer than " + std::to_string(Limits().maxRenderSeconds) +
                            " s to print; the job was ended");
    }
    if (filter.cancelled()) return true;
    if (!documentError.empty()) return AbortJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, documentError);
    if (!deviceError.empty()) return AbortJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, deviceError);
    if (!filterError.empty()) {
        if (filter.pages() == 0) {
            return AbortJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "The document has no printable page");
        }
        return AbortJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, filterError);
    }
    LogJob(job, PAPPL_LOGLEVEL_INFO, "zxfilter sent %ld page(s)", filter.pages());
    return true;
}

int ImpressionsOf(long pages, int copies) {
    const long long sides = static_cast<long long>(std::max(0L, pages)) * std::max(1, copies);
    return static_cast<int>(std::min<long long>(sides, std::numeric_limits<int>::max()));
}
