// PNG documents. PAPPL 1.3's own PNG decoder never returns from a damaged
// file (its error handler does not leave libpng), which would block the
// printer; so PNG images are decoded here with libpng, composed on white,
// and printed as image pages (image-page.h). A non-interlaced image is read
// a row at a time; an interlaced one is decoded whole, up to a bound.
#include "jobs/job-png.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include "jobs/image-page.h"
#include "unique-handle.h"

namespace {

// The largest image printed (pixels), and the largest interlaced one,
// which is held whole while it prints (75 MB of RGB).
constexpr unsigned long long kMaxImagePixels = 100ULL * 1000 * 1000;
constexpr unsigned long long kMaxInterlacedPixels = 25ULL * 1000 * 1000;
constexpr double kMetresPerInch = 0.0254;

class PngRows : public ImageRows {
public:
    ~PngRows() override { png_destroy_read_struct(&png_, &info_, nullptr); }
    PngRows() = default;
    PngRows(const PngRows&) = delete;
    PngRows& operator=(const PngRows&) = delete;

    // Reads the header and sets up the rows. Returns "" or a message.
    std::string Open(const std::string& path) {
        file_.reset(std::fopen(path.c_str(), "rb"));
        if (!file_) return "Unable to read the document";
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, OnError, OnWarning);
        if (png_ != nullptr) info_ = png_create_info_struct(png_);
        if (png_ == nullptr || info_ == nullptr) return "Unable to read the PNG image: out of memory";
        if (!ReadHeader()) return "The PNG image is damaged: " + message_;
        if (static_cast<unsigned long long>(width_) * height_ > kMaxImagePixels) return TooLarge();
        if (!SetUpRows()) return "The PNG image is damaged: " + message_;
        if (interlaced_ && static_cast<unsigned long long>(width_) * height_ > kMaxInterlacedPixels) return TooLarge();
        if (interlaced_ && !ReadWhole()) return "The PNG image is damaged: " + message_;
        return {};
    }

    unsigned width() const override { return width_; }
    unsigned height() const override { return height_; }
    // The resolution the image states (pHYs in pixels a metre), or 0.
    double xDpi() const { return xDpi_; }
    double yDpi() const { return yDpi_; }

    std::string Next(unsigned char* rgb) override {
        if (next_ >= height_) return "The PNG image has fewer rows than it says";
        if (interlaced_) {
            const unsigned char* row = whole_.data() + static_cast<std::size_t>(next_++) * width_ * 3;
            std::copy_n(row, static_cast<std::size_t>(width_) * 3, rgb);
            return {};
        }
        if (!ReadRow(rgb)) return "The PNG image is damaged: " + message_;
        ++next_;
        return {};
    }

private:
    static void OnError(png_structp png, png_const_charp text) {
        auto* self = static_cast<PngRows*>(png_get_error_ptr(png));
        self->message_ = text != nullptr ? text : "error";
        png_longjmp(png, 1);
    }
    static void OnWarning(png_structp /*png*/, png_const_charp /*text*/) {}

    std::string TooLarge() const {
        return "The PNG image is too large (" + std::to_string(width_) + "x" + std::to_string(height_) + ")";
    }

    // The steps that call libpng: each returns to its own setjmp on an
    // error, with no C++ object of its own in between.
    bool ReadHeader() {
        if (setjmp(png_jmpbuf(png_)) != 0) return false;
        png_init_io(png_, file_.get());
        png_read_info(png_, info_);
        width_ = png_get_image_width(png_, info_);
        height_ = png_get_image_height(png_, info_);
        png_uint_32 perMetreX = 0, perMetreY = 0;
        int unit = PNG_RESOLUTION_UNKNOWN;
        if (png_get_pHYs(png_, info_, &perMetreX, &perMetreY, &unit) != 0 && unit == PNG_RESOLUTION_METER) {
            xDpi_ = perMetreX * kMetresPerInch;
            yDpi_ = perMetreY * kMetresPerInch;
        }
        return true;
    }

    // 8-bit RGB whatever the image's type, transparency composed on white.
    bool SetUpRows() {
        if (setjmp(png_jmpbuf(png_)) != 0) return false;
        const int type = png_get_color_type(png_, info_);
        png_set_strip_16(png_);
        png_set_packing(png_);
        if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png_);
        if (type == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png_, info_) < 8) png_set_expand_gray_1_2_4_to_8(png_);
        if (png_get_valid(png_, info_, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png_);
        if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png_);
        png_color_16 white{0, 255, 255, 255, 255};
        png_set_background(png_, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
        interlaced_ = png_set_interlace_handling(png_) > 1;
        png_read_update_info(png_, info_);
        if (png_get_rowbytes(png_, info_) != static_cast<std::size_t>(width_) * 3) png_error(png_, "unexpected row size");
        return true;
    }

    bool ReadWhole() {
        whole_.resize(static_cast<std::size_t>(width_) * height_ * 3);
        rows_.resize(height_);
        for (unsigned y = 0; y < height_; ++y) rows_[y] = whole_.data() + static_cast<std::size_t>(y) * width_ * 3;
        if (setjmp(png_jmpbuf(png_)) != 0) return false;
        png_read_image(png_, rows_.data());
        return true;
    }

    bool ReadRow(unsigned char* rgb) {
        if (setjmp(png_jmpbuf(png_)) != 0) return false;
        png_read_row(png_, rgb, nullptr);
        return true;
    }

    UniqueFile file_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    std::string message_;
    unsigned width_ = 0, height_ = 0, next_ = 0;
    double xDpi_ = 0, yDpi_ = 0;
    bool interlaced_ = false;
    std::vector<unsigned char> whole_;
    std::vector<png_bytep> rows_;
};

std::string CheckPng(const std::string& path, ImageSize& size) {
    PngRows rows;
    std::string error = rows.Open(path);
    if (error.empty()) error = ReadAllRows(rows);
    size.width = rows.width();
    size.height = rows.height();
    size.xDpi = rows.xDpi();
    size.yDpi = rows.yDpi();
    return error;
}

std::unique_ptr<ImageRows> OpenPng(const std::string& path, const ImagePlacement& /*place*/, std::string& error) {
    auto rows = std::make_unique<PngRows>();
    error = rows->Open(path);
    if (!error.empty()) return nullptr;
    return rows;
}

}  // namespace

bool PrintPng(pappl_job_t* job, pappl_device_t* device, void* /*context*/) {
    return PrintImage(job, device, {CheckPng, OpenPng});
}
