// PDF documents: Ghostscript renders every page at the model's exact pixel
// size, placed as print-scaling asks (print-scaling.h), with two renderers
// at once for four pages or more where the machine has the processors (as
// the CUPS filter does), and the page feeder sends them to zxfilter:
// collated copies rendered again, each starting on a front side when
// two-sided, pages in reverse order when the settings ask for it.
#include "jobs/job-pdf.h"

#include <algorithm>

#include "jobs/document-check.h"
#include "jobs/filter-process.h"
#include "jobs/job-files.h"
#include "jobs/job-limits.h"
#include "jobs/job-result.h"
#include "jobs/job-setup.h"
#include "jobs/print-scaling.h"
#include "model/model-info.h"
#include "model/printer-model.h"
#include "model/render-resolution.h"

namespace {

// How the pages go on the paper for print-scaling `scaling`, with the size
// of the document's first page (its pages are taken to be of its size):
// Ghostscript's page fitting scales and turns them to fit the whole page,
// which is scaled again about the centre into the printable area (fit) or
// until it covers the page (fill); at their own size they are centred.
PageFitting FittingFor(pappl_scaling_t scaling, std::optional<PdfPageSize> page, const ModelInfo& model,
                       const RenderRequest& request) {
    PageFitting fitting;
    const double mediaW = request.width * 72.0 / request.dpi, mediaH = request.height * 72.0 / request.dpi;
    const double areaW = std::max(1.0, mediaW - 2 * model.marginX * 72.0 / 2540);
    const double areaH = std::max(1.0, mediaH - 2 * model.marginY * 72.0 / 2540);
    const double intoArea = std::min(areaW / mediaW, areaH / mediaH);
    if (!page) {
        fitting.scale = intoArea;
        return fitting;
    }
    // The page as the fitting turns it: a landscape page on portrait paper
    // lies across it.
    double fitW = page->width, fitH = page->height;
    if ((fitW > fitH) != (mediaW > mediaH)) std::swap(fitW, fitH);
    const ScalingSizes sizes{page->width, page->height, mediaW, mediaH, areaW, areaH, false};
    switch (ResolveScaling(scaling, sizes)) {
        case PageScaling::kFit:
            fitting.scale = intoArea;
            break;
        case PageScaling::kFill:
            fitting.scale = std::max(mediaW / fitW, mediaH / fitH) / std::min(mediaW / fitW, mediaH / fitH);
            break;
        case PageScaling::kNone:
            fitting.fitPage = false;
            fitting.offsetX = (mediaW - page->width) / 2;
            fitting.offsetY = (mediaH - page->height) / 2;
            break;
    }
    return fitting;
}

}  // namespace

bool PrintPdf(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
    const ModelInfo* model = ModelOfPrinter(papplJobGetPrinter(job));
    if (model == nullptr) return AbortJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "The printer's model is not installed");
    const std::string document = JobFile(job);
    if (std::string error = CheckPdf(document); !error.empty()) {
        return AbortJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, error);
    }
    // The work a job may make is bounded: its pages, and its time.
    std::optional<PdfFacts> facts = ReadPdfFacts(document);
    if (!facts) return AbortJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "The PDF document cannot be read");
    const long pages = facts->pages;
    if (pages > Limits().maxPdfPages) {
        return AbortJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                        "The PDF document has " + std::to_string(pages) + " pages; this printer takes at most " +
                            std::to_string(Limits().maxPdfPages) + " a job");
    }
    PrinterJobSetup setup;
    FilterProcess filter(job, device);
    filter.SetTimeLimit(Limits().maxRenderSeconds);
    if (!StartJob(job, *options, *model, setup, filter)) return false;
    // The pages the job's page-ranges pick (PAPPL gives the first and the
    // last): rendered alone, in reverse order too.
    const long first = std::clamp<long>(options->first_page, 1, std::max(1L, pages));
    const long last = options->last_page >= static_cast<unsigned>(first)
                          ? std::min<long>(options->last_page, pages)
                          : pages;
    // The sides the job will print: its pages, every copy.
    papplJobSetImpressions(job, ImpressionsOf(last - first + 1, options->copies));
    std::vector<long> order;
    if (setup.plan.reverse) {
        order = ReversedPassOrder(setup.plan, last - first + 1);
        for (long& page : order) {
            if (page > 0) page += first - 1;
        }
    }
    PageFeeder feeder(setup.plan, filter.input(), filter.cancelled(), filter.rendererSlot());
    feeder.afterSide = [&] { filter.PageSent(); };
    feeder.evenRendererSlot = filter.evenRendererSlot();
    PageSource source{{document, RenderDpi(), setup.geometry.width, setup.geometry.height, 0, first, last}, false};
    source.render.fitting = FittingFor(options->print_scaling, facts->firstPage, *model, source.render);
    // A PDF is read as PDF only: no PostScript program in it runs.
    source.render.pdfOnly = true;
    std::string renderError;
    for (int pass = 0; pass < setup.plan.passes && renderError.empty() && !filter.cancelled(); ++pass) {
        renderError = feeder.FeedPass(source, pass, order);
    }
    return FinishJob(job, filter, filter.cancelled() ? std::string() : renderError);
}

bool RefuseUnknownFormat(pappl_job_t* job, pappl_device_t* /*device*/, void* /*context*/) {
    // PAPPL types a document sent as application/octet-stream by its first
    // bytes: "%!" is PostScript, a program the printer does not run.
    const std::string format = JobFormat(job);
    if (format == "application/postscript") {
        return AbortJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                        "The document is PostScript, which the printer does not take; print it as PDF");
    }
    return AbortJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                    "The document's format is not one the printer takes (" + format + ")");
}
