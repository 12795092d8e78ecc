// PDF documents: Ghostscript renders every page at the model's exact pixel
// size (as the CUPS filter does) and the pages go through zxfilter.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "filter-process.h"
#include "job-result.h"

namespace {

// Renders the document once into zxfilter. Returns "" when the pass went
// through or was cancelled, else a message.
std::string RenderPass(pappl_job_t* job, const PrinterJobSetup& setup, FilterProcess& filter) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::string("Unable to make a pipe: ") + std::strerror(errno);
    UniqueFd pages(fds[0]);
    UniqueFd renderOut(fds[1]);
    std::string error;
    pid_t renderer = StartRenderer(JobFile(job), RenderDpi(), setup.width, setup.height, renderOut.get(),
                                   error, filter.rendererSlot());
    renderOut.reset();
    if (renderer < 0) return error;
    auto pageDone = [&] {
        filter.PageSent();
        papplJobSetImpressionsCompleted(job, 1);
    };
    PumpResult result =
        PumpPages(pages.get(), filter.input(), setup.width, setup.height, filter.cancelled(), pageDone, error);
    if (result != PumpResult::Done) ::kill(renderer, SIGTERM);
    pages.reset();
    int status = WaitChild(renderer);
    filter.rendererSlot()->store(0);
    if (filter.cancelled()) return {};
    if (result == PumpResult::Done && status != 0) {
        return "Ghostscript could not render the document (status " + std::to_string(status) + ")";
    }
    if (result == PumpResult::BadInput || result == PumpResult::WriteFailed) return error;
    return {};
}

}  // namespace

bool PrintPdf(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
    const ModelInfo* model = ModelForDriver(papplPrinterGetDriverName(papplJobGetPrinter(job)));
    if (model == nullptr) return AbortJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "The printer's model is not installed");
    if (std::string error = CheckPdf(JobFile(job)); !error.empty()) {
        return AbortJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, error);
    }
    PrinterJobSetup setup;
    FilterProcess filter(job, device);
    if (!StartJob(job, *options, *model, setup, filter)) return false;
    std::string renderError;
    for (int pass = 0; pass < setup.documentPasses && renderError.empty() && !filter.cancelled(); ++pass) {
        renderError = RenderPass(job, setup, filter);
    }
    return FinishJob(job, filter, renderError);
}

bool RefuseUnknownFormat(pappl_job_t* job, pappl_device_t* /*device*/, void* /*context*/) {
    return AbortJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                    std::string("The document's format is not one the printer takes (") + JobFormat(job) + ")");
}
