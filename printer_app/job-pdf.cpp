// PDF documents: Ghostscript renders every page at the model's exact pixel
// size (as the CUPS filter does) and the pages go through zxfilter.
#include "filter-process.h"
#include "job-result.h"

namespace {

// Renders the document once into zxfilter. Returns "" when the pass went
// through or was cancelled, else a message.
std::string RenderPass(pappl_job_t* job, const PrinterJobSetup& setup, FilterProcess& filter) {
    UniqueFd pages;
    std::string error;
    pid_t renderer =
        StartRendererPipe(JobFile(job), RenderDpi(), setup.width, setup.height, pages, error, filter.rendererSlot());
    if (renderer < 0) return error;
    auto pageDone = [&] {
        filter.PageSent();
        papplJobSetImpressionsCompleted(job, 1);
    };
    PumpResult result =
        PumpPages(pages.get(), filter.input(), setup.width, setup.height, filter.cancelled(), pageDone, error);
    pages.reset();
    // Ghostscript is stopped when its pages are no longer wanted.
    std::string renderError = EndRenderer(renderer, result != PumpResult::Done, filter.rendererSlot());
    if (filter.cancelled()) return {};
    if (result == PumpResult::BadInput || result == PumpResult::WriteFailed) return error;
    return renderError;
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
