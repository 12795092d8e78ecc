// Images as pages; see image-page.h.
#include "jobs/image-page.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "jobs/image-turn.h"
#include "jobs/job-files.h"
#include "jobs/job-result.h"
#include "jobs/job-setup.h"
#include "jobs/print-scaling.h"
#include "model/model-info.h"
#include "model/printer-model.h"
#include "model/render-resolution.h"
#include "page-pump.h"

namespace {

// The resolution of an image that states none, as a PDF's points; one
// that states less than kMinStatedDpi is taken to state none.
constexpr double kDefaultImageDpi = 72.0;
constexpr double kMinStatedDpi = 10.0;

// The pixel of a source of `size` pixels that the pixel `offset` of its
// placement of `span` pixels shows (0 <= offset < span), without overflow
// for the largest placements.
std::size_t SourcePixel(long offset, unsigned size, long span) {
    const auto at = static_cast<std::size_t>(static_cast<long double>(offset) * size / span);
    return std::min<std::size_t>(at, size > 0 ? size - 1 : 0);
}

// A placement's side as the turned rows take it.
unsigned Side(long pixels) { return static_cast<unsigned>(std::clamp<long>(pixels, 1, UINT_MAX)); }

}  // namespace

ImagePlacement PlaceImage(const PrinterJobSetup& setup, const ModelInfo& model, int dpi, const ImageSize& image,
                          pappl_scaling_t scaling, int turn) {
    const long marginX = static_cast<long>(model.marginX) * dpi / 2540;
    const long marginY = static_cast<long>(model.marginY) * dpi / 2540;
    const auto pageW = static_cast<double>(setup.geometry.width), pageH = static_cast<double>(setup.geometry.height);
    const double areaW = static_cast<double>(std::max(1L, setup.geometry.width - 2 * marginX));
    const double areaH = static_cast<double>(std::max(1L, setup.geometry.height - 2 * marginY));
    // The image as it lies on the page, and its own size in the page's
    // pixels (an image that states no resolution has kDefaultImageDpi).
    const bool quarter = turn == 90 || turn == 270;
    const double width = std::max(1U, quarter ? image.height : image.width);
    const double height = std::max(1U, quarter ? image.width : image.height);
    auto own = [&](double stated) { return dpi / (stated >= kMinStatedDpi ? stated : kDefaultImageDpi); };
    double scaleX = own(quarter ? image.yDpi : image.xDpi), scaleY = own(quarter ? image.xDpi : image.yDpi);
    const ScalingSizes sizes{width * scaleX, height * scaleY, pageW, pageH, areaW, areaH, true};
    switch (ResolveScaling(scaling, sizes)) {
        case PageScaling::kFill:
            scaleX = scaleY = std::max(pageW / width, pageH / height);
            break;
        case PageScaling::kFit:
            scaleX = scaleY = std::min(areaW / width, areaH / height);
            break;
        case PageScaling::kNone:
            break;
    }
    ImagePlacement place;
    place.width = std::max(1L, std::lround(width * scaleX));
    place.height = std::max(1L, std::lround(height * scaleY));
    place.left = (setup.geometry.width - place.width) / 2;
    place.top = (setup.geometry.height - place.height) / 2;
    place.sourceWidth = quarter ? place.height : place.width;
    place.sourceHeight = quarter ? place.width : place.height;
    place.turn = turn;
    return place;
}

int ImageTurn(std::optional<ipp_orient_t> asked, const ImageSize& image, long pageWidth, long pageHeight) {
    switch (asked.value_or(IPP_ORIENT_NONE)) {
        case IPP_ORIENT_PORTRAIT: return 0;
        case IPP_ORIENT_LANDSCAPE: return 90;
        case IPP_ORIENT_REVERSE_LANDSCAPE: return 270;
        case IPP_ORIENT_REVERSE_PORTRAIT: return 180;
        default: break;
    }
    const bool landscapeImage = image.width > image.height, landscapePage = pageWidth > pageHeight;
    return image.width != image.height && landscapeImage != landscapePage ? 90 : 0;
}

ImagePageResult SendImagePage(FilterProcess& filter, const PrinterJobSetup& setup, const ImagePlacement& place,
                              ImageRows& rows) {
    ImagePageResult result;
    const unsigned width = rows.width(), height = rows.height();
    std::string header = PpmHeader(setup.geometry.width, setup.geometry.height);
    if (!filter.Write(header.data(), header.size())) return result;
    std::vector<unsigned char> source(static_cast<std::size_t>(width) * 3);
    std::vector<unsigned char> row(static_cast<std::size_t>(setup.geometry.width) * 3);
    long sourceRow = -1;  // the row `source` holds
    // The columns of the page the image covers (it may be cropped).
    const long firstX = std::max(0L, place.left);
    const long endX = std::min(setup.geometry.width, place.left + place.width);
    for (long y = 0; y < setup.geometry.height; ++y) {
        std::fill(row.begin(), row.end(), 0xFF);
        if (y >= place.top && y < place.top + place.height) {
            // Output rows map to source rows top to bottom: read on to the one needed.
            const auto wanted = static_cast<long>(SourcePixel(y - place.top, height, place.height));
            while (sourceRow < wanted) {
                result.error = rows.Next(source.data());
                if (!result.error.empty()) return result;
                ++sourceRow;
            }
            for (long x = firstX; x < endX; ++x) {
                const std::size_t sx = SourcePixel(x - place.left, width, place.width);
                std::copy_n(source.data() + sx * 3, 3, row.data() + x * 3);
            }
        }
        if (!filter.Write(row.data(), row.size())) return result;
    }
    filter.PageSent();
    result.sent = true;
    return result;
}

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

// The orientation the job asked for: its own orientation-requested, else
// the printer's default unless that is portrait, which PAPPL gives every
// job that names none (the driver's default): such a job has its image
// turned to suit the page.
std::optional<ipp_orient_t> AskedOrientation(pappl_job_t* job) {
    auto value = static_cast<ipp_orient_t>(0);
    if (ipp_attribute_t* attr = papplJobGetAttribute(job, "orientation-requested")) {
        value = static_cast<ipp_orient_t>(ippGetInteger(attr, 0));
    } else {
        auto data = std::make_unique<pappl_pr_driver_data_t>();
        papplPrinterGetDriverData(papplJobGetPrinter(job), data.get());
        if (data->orient_default != IPP_ORIENT_PORTRAIT) value = data->orient_default;
    }
    if (value < IPP_ORIENT_PORTRAIT || value > IPP_ORIENT_REVERSE_PORTRAIT) return std::nullopt;
    return value;
}

// The image's rows for one page, turned where the placement turns it.
std::unique_ptr<ImageRows> OpenRows(pappl_job_t* job, const ImageFormat& format, const ImagePlacement& place,
                                    std::string& error) {
    std::unique_ptr<ImageRows> rows = format.open(JobFile(job), place, error);
    if (!rows || place.turn == 0) return rows;
    auto turned = std::make_unique<TurnedRows>(std::move(rows), place.turn, Side(place.sourceWidth),
                                               Side(place.sourceHeight));
    error = turned->Load();
    if (!error.empty()) return nullptr;
    return turned;
}

}  // namespace

bool PrintImage(pappl_job_t* job, pappl_device_t* device, const ImageFormat& format) {
    const ModelInfo* model = ModelOfPrinter(papplJobGetPrinter(job));
    if (model == nullptr) return AbortJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "The printer's model is not installed");
    ImageSize image;
    if (std::string error = format.check(JobFile(job), image); !error.empty()) {
        return AbortJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, error);
    }
    std::unique_ptr<pappl_pr_options_t, OptionsDeleter> options(papplJobCreatePrintOptions(job, 1, true));
    if (!options) return AbortJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "Unable to read the job's options");
    PrinterJobSetup setup;
    FilterProcess filter(job, device);
    if (!StartJob(job, *options, *model, setup, filter)) return false;
    papplJobSetImpressions(job, ImpressionsOf(1, options->copies));
    const int turn = ImageTurn(AskedOrientation(job), image, setup.geometry.width, setup.geometry.height);
    const ImagePlacement place = PlaceImage(setup, *model, RenderDpi(), image, options->print_scaling, turn);
    // Each collated copy is the one page; two-sided, each starts on a sheet
    // of its own.
    std::string documentError;
    for (int pass = 0; pass < setup.plan.passes && !filter.cancelled() && documentError.empty(); ++pass) {
        std::unique_ptr<ImageRows> rows = OpenRows(job, format, place, documentError);
        if (!rows) break;
        ImagePageResult page = SendImagePage(filter, setup, place, *rows);
        documentError = page.error;
        if (!page.sent) break;
        if (setup.plan.duplex && pass + 1 < setup.plan.passes) {
            if (!WriteWhitePage(filter.input(), setup.geometry.width, setup.geometry.height, filter.cancelled())) break;
            filter.PageSent();
        }
    }
    return FinishJob(job, filter, documentError);
}
