// PNG documents. PAPPL 1.3's own PNG decoder never returns from a damaged
// file (its error handler does not leave libpng), which would block the
// printer; so PNG images are decoded here with libpng's simplified API,
// composed on white, scaled to fit the printable area, centred and sent to
// zxfilter as pages of the paper-info size.
#include <png.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "filter-process.h"
#include "page-pump.h"
#include "job-result.h"

namespace {

// The largest image decoded (pixels); larger ones end the job.
constexpr unsigned long long kMaxImagePixels = 100ULL * 1000 * 1000;

struct OptionsDeleter {
    void operator()(pappl_pr_options_t* options) const { papplJobDeletePrintOptions(options); }
};

// Decodes the whole image as 8-bit RGB on white. Returns "" or a message.
std::string DecodePng(const std::string& path, std::vector<unsigned char>& rgb, unsigned& width, unsigned& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return std::string("The PNG image is damaged: ") + image.message;
    }
    if (static_cast<unsigned long long>(image.width) * image.height > kMaxImagePixels) {
        png_image_free(&image);
        return "The PNG image is too large (" + std::to_string(image.width) + "x" + std::to_string(image.height) + ")";
    }
    image.format = PNG_FORMAT_RGB;
    png_color white{255, 255, 255};
    rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, &white, rgb.data(), 0, nullptr) == 0) {
        return std::string("The PNG image is damaged: ") + image.message;
    }
    width = image.width;
    height = image.height;
    return {};
}

// Sends the image as one page: scaled to fit inside the margins, centred.
bool SendPage(FilterProcess& filter, const PrinterJobSetup& setup, const ModelInfo& model, int dpi,
              const std::vector<unsigned char>& rgb, unsigned width, unsigned height) {
    long marginX = static_cast<long>(model.marginX) * dpi / 2540, marginY = static_cast<long>(model.marginY) * dpi / 2540;
    double areaW = static_cast<double>(std::max(1L, setup.geometry.width - 2 * marginX));
    double areaH = static_cast<double>(std::max(1L, setup.geometry.height - 2 * marginY));
    double scale = std::min(areaW / width, areaH / height);
    long outW = std::max(1L, static_cast<long>(width * scale)), outH = std::max(1L, static_cast<long>(height * scale));
    long left = (setup.geometry.width - outW) / 2, top = (setup.geometry.height - outH) / 2;

    std::string header = PpmHeader(setup.geometry.width, setup.geometry.height);
    if (!filter.Write(header.data(), header.size())) return false;
    std::vector<unsigned char> row(static_cast<std::size_t>(setup.geometry.width) * 3);
    for (long y = 0; y < setup.geometry.height; ++y) {
        std::fill(row.begin(), row.end(), 0xFF);
        if (y >= top && y < top + outH) {
            auto sy = static_cast<std::size_t>((y - top) * static_cast<long>(height) / outH);
            const unsigned char* source = rgb.data() + sy * width * 3;
            for (long x = 0; x < outW; ++x) {
                auto sx = static_cast<std::size_t>(x * static_cast<long>(width) / outW);
                std::copy_n(source + sx * 3, 3, row.data() + (left + x) * 3);
            }
        }
        if (!filter.Write(row.data(), row.size())) return false;
    }
    filter.PageSent();
    return true;
}

}  // namespace

bool PrintPng(pappl_job_t* job, pappl_device_t* device, void* /*context*/) {
    const ModelInfo* model = ModelForDriver(papplPrinterGetDriverName(papplJobGetPrinter(job)));
    if (model == nullptr) return AbortJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "The printer's model is not installed");
    std::vector<unsigned char> rgb;
    unsigned width = 0, height = 0;
    if (std::string error = DecodePng(JobFile(job), rgb, width, height); !error.empty()) {
        return AbortJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, error);
    }
    std::unique_ptr<pappl_pr_options_t, OptionsDeleter> options(papplJobCreatePrintOptions(job, 1, true));
    if (!options) return AbortJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "Unable to read the job's options");
    PrinterJobSetup setup;
    FilterProcess filter(job, device);
    if (!StartJob(job, *options, *model, setup, filter)) return false;
    // Each collated copy is the one page; two-sided, each starts on a sheet
    // of its own.
    for (int pass = 0; pass < setup.plan.passes && !filter.cancelled(); ++pass) {
        if (!SendPage(filter, setup, *model, RenderDpi(), rgb, width, height)) break;
        if (setup.plan.duplex && pass + 1 < setup.plan.passes) {
            if (!WriteWhitePage(filter.input(), setup.geometry.width, setup.geometry.height, filter.cancelled())) break;
            filter.PageSent();
        }
    }
    return FinishJob(job, filter, {});
}
