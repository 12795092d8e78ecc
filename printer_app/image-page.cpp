// Images as pages; see image-page.h.
#include "image-page.h"

#include <algorithm>

#include "job-result.h"
#include "page-pump.h"

// Fits an image to a page and streams it to the filter row by row, so memory use does not grow
// with the image's height. PrintImage checks the whole image first, starts the job, computes one
// placement and then opens the rows anew for each collated copy, since they can be read only once.
// On a 4200x6200 page with margins of 100, a 1000x3000 image gets scale min(4, 2) = 2, so
// 2000x6000 at left 1100, top 100. Small images are enlarged, and neither side falls below one
// pixel.
ImagePlacement PlaceImage(const PrinterJobSetup& setup, const ModelInfo& model, int dpi, unsigned width,
                          unsigned height) {
    long marginX = static_cast<long>(model.marginX) * dpi / 2540, marginY = static_cast<long>(model.marginY) * dpi / 2540;
    double areaW = static_cast<double>(std::max(1L, setup.geometry.width - 2 * marginX));
    double areaH = static_cast<double>(std::max(1L, setup.geometry.height - 2 * marginY));
    double scale = std::min(areaW / std::max(1U, width), areaH / std::max(1U, height));
    ImagePlacement place;
    place.width = std::max(1L, static_cast<long>(width * scale));
    place.height = std::max(1L, static_cast<long>(height * scale));
    place.left = (setup.geometry.width - place.width) / 2;
    place.top = (setup.geometry.height - place.height) / 2;
    return place;
}

// Returns early with `sent` false: `error` is set if the image was at fault and empty if the
// filter stopped taking data. `place` must lie within the page, as nothing is clipped here.
ImagePageResult SendImagePage(FilterProcess& filter, const PrinterJobSetup& setup, const ImagePlacement& place,
                              ImageRows& rows) {
    ImagePageResult result;
    const unsigned width = rows.width(), height = rows.height();
    std::string header = PpmHeader(setup.geometry.width, setup.geometry.height);
    if (!filter.Write(header.data(), header.size())) return result;
    std::vector<unsigned char> source(static_cast<std::size_t>(width) * 3);
    std::vector<unsigned char> row(static_cast<std::size_t>(setup.geometry.width) * 3);
    long sourceRow = -1;  // the row `source` holds
    // The header has announced the full page height, so white rows above and below the image are
    // written too.
    for (long y = 0; y < setup.geometry.height; ++y) {
        std::fill(row.begin(), row.end(), 0xFF);
        if (y >= place.top && y < place.top + place.height) {
            // Output rows map to source rows top to bottom: read on to the one needed.
            long wanted = (y - place.top) * static_cast<long>(height) / place.height;
            // Three source rows over six output rows give 0, 0, 1, 1, 2, 2, so a row is reused;
            // six over three give 0, 2, 4, with the rows between read and dropped.
            while (sourceRow < wanted) {
                result.error = rows.Next(source.data());
                if (!result.error.empty()) return result;
                ++sourceRow;
            }
            for (long x = 0; x < place.width; ++x) {
                // Takes the nearest source pixel without blending; x stays below place.width, so
                // sx stays below width.
                auto sx = static_cast<std::size_t>(x * static_cast<long>(width) / place.width);
                std::copy_n(source.data() + sx * 3, 3, row.data() + (place.left + x) * 3);
            }
        }
        if (!filter.Write(row.data(), row.size())) return result;
    }
    // Counted only after the last row, so a page broken off midway is not.
    filter.PageSent();
    result.sent = true;
    return result;
}

// Finds damage in rows that SendImagePage may never reach, such as the last one of a shrunken
// image.
std::string ReadAllRows(ImageRows& rows) {
    std::vector<unsigned char> row(static_cast<std::size_t>(rows.width()) * 3);
    for (unsigned y = 0; y < rows.height(); ++y) {
        if (std::string error = rows.Next(row.data()); !error.empty()) return error;
    }
    return {};
}

namespace {

struct OptionsDeleter {
    void operator()(pappl_pr_options_t* options) const { papplJobDeletePrintOptions(options); }
};

}  // namespace

bool PrintImage(pappl_job_t* job, pappl_device_t* device, const ImageFormat& format) {
    const ModelInfo* model = ModelForDriver(papplPrinterGetDriverName(papplJobGetPrinter(job)));
    if (model == nullptr) return AbortJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "The printer's model is not installed");
    unsigned width = 0, height = 0;
    // Runs before StartJob, so a damaged image is refused before the filter is given anything.
    if (std::string error = format.check(JobFile(job), width, height); !error.empty()) {
        return AbortJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, error);
    }
    std::unique_ptr<pappl_pr_options_t, OptionsDeleter> options(papplJobCreatePrintOptions(job, 1, true));
    if (!options) return AbortJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "Unable to read the job's options");
    PrinterJobSetup setup;
    FilterProcess filter(job, device);
    if (!StartJob(job, *options, *model, setup, filter)) return false;
    const ImagePlacement place = PlaceImage(setup, *model, RenderDpi(), width, height);
    // Each collated copy is the one page; two-sided, each starts on a sheet
    // of its own.
    std::string documentError;
    for (int pass = 0; pass < setup.plan.passes && !filter.cancelled() && documentError.empty(); ++pass) {
        std::unique_ptr<ImageRows> rows = format.open(JobFile(job), place, documentError);
        if (!rows) break;
        ImagePageResult page = SendImagePage(filter, setup, place, *rows);
        documentError = page.error;
        if (!page.sent) break;
        // The white page fills the back of the sheet. Three copies send five pages: no white one
        // follows the last.
        if (setup.plan.duplex && pass + 1 < setup.plan.passes) {
            if (!WriteWhitePage(filter.input(), setup.geometry.width, setup.geometry.height, filter.cancelled())) break;
            filter.PageSent();
        }
    }
    // Every way out of the loop ends here, so a started job is finished after a cancel or failed
    // write too.
    return FinishJob(job, filter, documentError);
}
