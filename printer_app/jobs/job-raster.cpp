// Documents that PAPPL decodes (PWG raster, Apple raster): its rows
// become binary PPM pages at the model's paper-info pixel size, fed to
// zxfilter. Rows beyond the page are dropped, missing ones are white.
//
// The document arrives once, as a stream: pages that must be sent in
// another order or again (collated copies) are first kept in a spool file
// (exclusive, 0600, removed with the job) and fed from there by the page
// feeder.
#include "jobs/job-raster.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "jobs/filter-process.h"
#include "jobs/job-files.h"
#include "jobs/job-limits.h"
#include "jobs/job-result.h"
#include "jobs/job-setup.h"
#include "model/model-info.h"
#include "model/printer-model.h"
#include "model/render-resolution.h"
#include "page-pump.h"
#include "write-all.h"

namespace {

// The largest raster page taken, in pixels a side: 33 inches at 600 dpi.
// A header that claims more would have PAPPL expand rows for hours.
constexpr unsigned kMaxRasterSide = 20000;

// A raster job between its start and end callbacks.
struct RasterJob {
    RasterJob(pappl_job_t* job, pappl_device_t* device) : filter(job, device) {}
    FilterProcess filter;
    PrinterJobSetup setup;
    TempFile spool;                   // the pages, when they are fed later
    UniqueFd spoolFd;
    std::vector<unsigned char> row;   // one RGB row of the page
    int copies = 1;                   // the copies the job asks for
    long pages = 0;                   // pages PAPPL gave
    long rowsSent = 0;                // rows of the current page sent
    unsigned rowsReceived = 0;        // rows of the current page PAPPL gave
    bool pageOpen = false;            // a page was started and not ended
    bool failed = false;
    std::string error;

    // Where the pages go now: the spool file or zxfilter.
    bool Write(const void* bytes, std::size_t size) {
        if (spoolFd) return WriteAll(spoolFd.get(), std::string_view(static_cast<const char*>(bytes), size));
        return filter.Write(bytes, size);
    }
};

RasterJob* Current(pappl_job_t* job) { return static_cast<RasterJob*>(papplJobGetData(job)); }

// Marks the job failed with `message` (the first failure wins).
bool Fail(RasterJob& raster, const std::string& message) {
    if (!raster.failed) raster.error = message;
    raster.failed = true;
    return false;
}

// Ends the job for a fault of its document: PAPPL stops reading it once a
// page callback fails, so the reason is set at once.
bool FailDocument(pappl_job_t* job, RasterJob& raster, const std::string& message) {
    (void)Fail(raster, message);
    return AbortJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, message);
}

std::string WriteFailure(const RasterJob& raster) {
    return raster.spoolFd ? std::string("Unable to keep the pages: ") + std::strerror(errno)
                          : std::string("zxfilter stopped taking pages");
}

// Sends white rows until the page has all of its rows.
bool PadPage(RasterJob& raster) {
    std::fill(raster.row.begin(), raster.row.end(), 0xFF);
    while (raster.rowsSent < raster.setup.geometry.height) {
        if (!raster.Write(raster.row.data(), raster.row.size())) return false;
        ++raster.rowsSent;
    }
    return true;
}

// Feeds the spooled pages to zxfilter: every pass, in the planned order.
std::string FeedSpool(RasterJob& raster) {
    raster.spoolFd.reset();
    const PrinterJobSetup& setup = raster.setup;
    std::string error;
    std::vector<long> order;
    if (setup.plan.reverse) {
        std::optional<long> pages =
            CountPpmPages(raster.spool.path(), setup.geometry.width, setup.geometry.height, error);
        if (!pages) return error;
        order = ReversedPassOrder(setup.plan, *pages);
    }
    PageFeeder feeder(setup.plan, raster.filter.input(), raster.filter.cancelled(), nullptr);
    feeder.afterSide = [&] { raster.filter.PageSent(); };
    PageSource source{{raster.spool.path(), RenderDpi(), setup.geometry.width, setup.geometry.height, {}}, true};
    for (int pass = 0; pass < setup.plan.passes && error.empty() && !raster.filter.cancelled(); ++pass) {
        error = feeder.FeedPass(source, pass, order);
    }
    return error;
}

}  // namespace

bool RasterStartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
    const ModelInfo* model = ModelOfPrinter(papplJobGetPrinter(job));
    if (model == nullptr) return AbortJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "The printer's model is not installed");
    auto raster = std::make_unique<RasterJob>(job, device);
    if (!StartJob(job, *options, *model, raster->setup, raster->filter)) return false;
    const PagePlan& plan = raster->setup.plan;
    // PWG and Apple raster arrive as a stream, read once: pages sent again
    // (collated copies) or in another order come from the spool file.
    const bool spooled = plan.reverse || plan.dropBlank || plan.passes > 1;
    if (spooled) {
        std::string error;
        raster->spool = WriteTempFile(TempDirectory(), JobFileStem() + "pages-", "", error);
        if (raster->spool) raster->spoolFd.reset(::open(raster->spool.path().c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!raster->spoolFd) {
            (void)raster->filter.Finish();
            return AbortJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM,
                            error.empty() ? std::string("Unable to keep the pages: ") + std::strerror(errno) : error);
        }
    }
    // Uncollated copies are zxfilter's (Copies in the rc file), collated
    // ones the feeder's from the spool file: PAPPL sends the pages once.
    raster->copies = options->copies;
    options->copies = 1;
    raster->row.assign(static_cast<std::size_t>(raster->setup.geometry.width) * 3, 0xFF);
    papplJobSetData(job, raster.release());
    return true;
}

bool RasterStartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* /*device*/, unsigned page) {
    RasterJob* raster = Current(job);
    if (raster == nullptr || raster->failed) return false;
    const cups_page_header2_t& size = options->header;
    if (size.cupsWidth > kMaxRasterSide || size.cupsHeight > kMaxRasterSide) {
        return FailDocument(job, *raster, "Page " + std::to_string(page) + " of the document is too large (" +
                                 std::to_string(size.cupsWidth) + "x" + std::to_string(size.cupsHeight) + " pixels)");
    }
    // A raster document's pages are bounded as a PDF's are (max-pdf-pages).
    if (raster->pages >= Limits().maxPdfPages) {
        return FailDocument(job, *raster, "The document has more than " + std::to_string(Limits().maxPdfPages) +
                                 " pages; this printer takes at most " + std::to_string(Limits().maxPdfPages) +
                                 " a job");
    }
    raster->rowsReceived = 0;
    std::string header = PpmHeader(raster->setup.geometry.width, raster->setup.geometry.height);
    raster->rowsSent = 0;
    raster->pageOpen = true;
    if (!raster->Write(header.data(), header.size())) return Fail(*raster, WriteFailure(*raster));
    return true;
}

bool RasterWriteLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* /*device*/, unsigned /*y*/,
                     const unsigned char* line) {
    RasterJob* raster = Current(job);
    if (raster == nullptr || raster->failed) return false;
    ++raster->rowsReceived;
    if (raster->rowsSent >= raster->setup.geometry.height) return true;
    const cups_page_header2_t& header = options->header;
    std::size_t width =
        std::min<std::size_t>(header.cupsWidth, static_cast<std::size_t>(raster->setup.geometry.width));
    unsigned char* out = raster->row.data();
    if (header.cupsBitsPerPixel == 24) {
        std::copy(line, line + width * 3, out);
    } else if (header.cupsBitsPerPixel == 8) {
        for (std::size_t x = 0; x < width; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = line[x];
    } else {
        return Fail(*raster, "Unsupported raster of " + std::to_string(header.cupsBitsPerPixel) + " bits per pixel");
    }
    std::fill(raster->row.begin() + static_cast<std::ptrdiff_t>(width * 3), raster->row.end(), 0xFF);
    if (!raster->Write(raster->row.data(), raster->row.size())) return Fail(*raster, WriteFailure(*raster));
    ++raster->rowsSent;
    return true;
}

bool RasterEndPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* /*device*/, unsigned page) {
    RasterJob* raster = Current(job);
    if (raster == nullptr || raster->failed) return false;
    // PAPPL ends a page early when the document's data stops inside it.
    if (raster->rowsReceived < options->header.cupsHeight && !raster->filter.cancelled()) {
        return FailDocument(job, *raster, "The document ends inside page " + std::to_string(page) + " (" +
                                 std::to_string(raster->rowsReceived) + " of " +
                                 std::to_string(options->header.cupsHeight) + " rows)");
    }
    if (!PadPage(*raster)) return Fail(*raster, WriteFailure(*raster));
    raster->pageOpen = false;
    // The sides the job will print as far as the stream has come: its pages
    // so far, every copy.
    papplJobSetImpressions(job, ImpressionsOf(++raster->pages, raster->copies));
    if (!raster->spoolFd) raster->filter.PageSent();
    return true;
}

bool RasterEndJob(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* /*device*/) {
    std::unique_ptr<RasterJob> raster(Current(job));
    papplJobSetData(job, nullptr);
    if (!raster) return false;
    // PAPPL ends a job inside a page when the document's data stops there.
    if (raster->pageOpen && !raster->failed && !raster->filter.cancelled()) {
        Fail(*raster, "The document ends inside a page");
    }
    if (raster->spoolFd && !raster->failed && !raster->filter.cancelled()) {
        if (std::string error = FeedSpool(*raster); !error.empty()) Fail(*raster, error);
    }
    return FinishJob(job, raster->filter, raster->filter.cancelled() ? std::string() : raster->error);
}
