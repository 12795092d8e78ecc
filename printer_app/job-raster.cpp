// Documents that PAPPL decodes (JPEG, PNG, PWG raster, Apple raster): its
// rows become binary PPM pages at the model's paper-info pixel size, fed to
// zxfilter. Rows beyond the page are dropped, missing ones are white.
#include <algorithm>
#include <memory>
#include <vector>

#include "filter-process.h"
#include "job-result.h"

namespace {

// A raster job between its start and end callbacks.
struct RasterJob {
    RasterJob(pappl_job_t* job, pappl_device_t* device) : filter(job, device) {}
    FilterProcess filter;
    PrinterJobSetup setup;
    std::vector<unsigned char> row;   // one RGB row of the page
    long rowsSent = 0;                // rows of the current page sent
    bool pageOpen = false;            // a page was started and not ended
    bool failed = false;
    std::string error;
};

RasterJob* Current(pappl_job_t* job) { return static_cast<RasterJob*>(papplJobGetData(job)); }

// Marks the job failed with `message` (the first failure wins).
bool Fail(RasterJob& raster, const std::string& message) {
    if (!raster.failed) raster.error = message;
    raster.failed = true;
    return false;
}

// Sends white rows until the page has all of its rows.
bool PadPage(RasterJob& raster) {
    std::fill(raster.row.begin(), raster.row.end(), 0xFF);
    while (raster.rowsSent < raster.setup.height) {
        if (!raster.filter.Write(raster.row.data(), raster.row.size())) return false;
        ++raster.rowsSent;
    }
    return true;
}

}  // namespace

bool RasterStartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
    const ModelInfo* model = ModelForDriver(papplPrinterGetDriverName(papplJobGetPrinter(job)));
    if (model == nullptr) return AbortJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "The printer's model is not installed");
    if (JobFormat(job) == "image/jpeg") {
        if (std::string error = CheckJpeg(JobFile(job)); !error.empty()) {
            return AbortJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, error);
        }
    }
    auto raster = std::make_unique<RasterJob>(job, device);
    if (!StartJob(job, *options, *model, raster->setup, raster->filter)) return false;
    // Uncollated copies are zxfilter's (Copies in the rc file): PAPPL, which
    // would otherwise send the pages once per copy, sends them once.
    // Collated copies are PAPPL's pages sent again, as the PDF path renders
    // the document again.
    if (raster->setup.documentPasses == 1) options->copies = 1;
    raster->row.assign(static_cast<std::size_t>(raster->setup.width) * 3, 0xFF);
    papplJobSetData(job, raster.release());
    return true;
}

bool RasterStartPage(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* /*device*/,
                     unsigned /*page*/) {
    RasterJob* raster = Current(job);
    if (raster == nullptr || raster->failed) return false;
    std::string header =
        "P6\n" + std::to_string(raster->setup.width) + " " + std::to_string(raster->setup.height) + "\n255\n";
    raster->rowsSent = 0;
    raster->pageOpen = true;
    if (!raster->filter.Write(header.data(), header.size())) return Fail(*raster, "zxfilter stopped taking pages");
    return true;
}

bool RasterWriteLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* /*device*/, unsigned /*y*/,
                     const unsigned char* line) {
    RasterJob* raster = Current(job);
    if (raster == nullptr || raster->failed) return false;
    if (raster->rowsSent >= raster->setup.height) return true;
    const cups_page_header2_t& header = options->header;
    std::size_t width = std::min<std::size_t>(header.cupsWidth, static_cast<std::size_t>(raster->setup.width));
    unsigned char* out = raster->row.data();
    if (header.cupsBitsPerPixel == 24) {
        std::copy(line, line + width * 3, out);
    } else if (header.cupsBitsPerPixel == 8) {
        for (std::size_t x = 0; x < width; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = line[x];
    } else {
        return Fail(*raster, "Unsupported raster of " + std::to_string(header.cupsBitsPerPixel) + " bits per pixel");
    }
    std::fill(raster->row.begin() + static_cast<std::ptrdiff_t>(width * 3), raster->row.end(), 0xFF);
    if (!raster->filter.Write(raster->row.data(), raster->row.size())) {
        return Fail(*raster, "zxfilter stopped taking pages");
    }
    ++raster->rowsSent;
    return true;
}

bool RasterEndPage(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* /*device*/,
                   unsigned /*page*/) {
    RasterJob* raster = Current(job);
    if (raster == nullptr || raster->failed) return false;
    if (!PadPage(*raster)) return Fail(*raster, "zxfilter stopped taking pages");
    raster->pageOpen = false;
    raster->filter.PageSent();
    papplJobSetImpressionsCompleted(job, 1);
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
    return FinishJob(job, raster->filter, raster->filter.cancelled() ? std::string() : raster->error);
}
