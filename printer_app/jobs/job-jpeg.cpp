// JPEG documents, decoded here rather than by PAPPL, which holds the whole
// decoded image in memory (300 MB for a 10000 x 10000 photo, before the
// job even starts). Here the image is read a row at a time, at the
// smallest of libjpeg's scales (1/1 to 1/8) that still has a pixel for each
// pixel of the printed image, and printed as an image page (image-page.h).
// The whole file is decoded once first, at 1/8, so that a damaged image
// (libjpeg's errors, and its warnings about corrupt data, which it would
// paper over with grey) ends the job before anything is sent.
//
// A JPEG of several scans (progressive ones) is decoded by libjpeg only
// with all of its coefficients in memory, whatever the scale: 128 bytes for
// each block of 8 x 8 samples of each component. An image whose
// coefficients would need more than kMostCoefficientBytes is refused
// before anything is decoded.
#include "jobs/job-jpeg.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>

#include "jobs/image-page.h"
#include "unique-handle.h"

namespace {

// The most memory the coefficients of a JPEG of several scans may take:
// about 33 million pixels of a grey image, 22 million of a colour one
// (chroma at half the width and height), 11 million of one without.
constexpr std::uint64_t kMostCoefficientBytes = std::uint64_t{64} << 20;

// The memory libjpeg takes for the coefficients of a JPEG of several scans
// whose header `info` has read (each component's blocks, rounded up to its
// sampling factors as libjpeg rounds them); 0 for a JPEG of one scan, which
// is decoded a row of blocks at a time.
std::uint64_t CoefficientBytes(j_decompress_ptr info) {
    if (!jpeg_has_multiple_scans(info)) return 0;
    std::uint64_t bytes = 0;
    for (int c = 0; c < info->num_components; ++c) {
        const jpeg_component_info& component = info->comp_info[c];
        const auto roundUp = [](std::uint64_t value, std::uint64_t step) {
            return step == 0 ? value : (value + step - 1) / step * step;
        };
        // Each factor is below 2^32 (blocks) or at most 4 (sampling): no overflow.
        bytes += roundUp(component.width_in_blocks, static_cast<std::uint64_t>(component.h_samp_factor)) *
                 roundUp(component.height_in_blocks, static_cast<std::uint64_t>(component.v_samp_factor)) *
                 sizeof(JBLOCK);
    }
    return bytes;
}

// What a user is told of an image over the bound.
std::string TooLargeMessage(const jpeg_decompress_struct& info, std::uint64_t bytes) {
    return "The JPEG image (" + std::to_string(info.image_width) + " x " + std::to_string(info.image_height) +
           " pixels, progressive) needs " + std::to_string((bytes + (1 << 20) - 1) >> 20) +
           " MiB of memory to decode; the printer decodes such images up to " +
           std::to_string(kMostCoefficientBytes >> 20) +
           " MiB. Save it as a baseline JPEG, or smaller, and print it again";
}

// libjpeg's error manager, with the way back to the step that failed.
struct JpegErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    std::string message;
};

extern "C" void OnJpegError(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    char text[JMSG_LENGTH_MAX] = {};
    (*info->err->format_message)(info, text);
    errors->message = text;
    std::longjmp(errors->jump, 1);
}

extern "C" void OnJpegMessage(j_common_ptr info, int level) {
    // Level -1 is a warning: corrupt data that libjpeg would go past.
    if (level < 0) OnJpegError(info);
}

class JpegRows : public ImageRows {
public:
    JpegRows() {
        info_.err = jpeg_std_error(&errors_.manager);
        errors_.manager.error_exit = OnJpegError;
        errors_.manager.emit_message = OnJpegMessage;
    }
    ~JpegRows() override {
        if (created_) jpeg_destroy_decompress(&info_);
    }
    JpegRows(const JpegRows&) = delete;
    JpegRows& operator=(const JpegRows&) = delete;

    // Opens the image for rows at 1/`scale` of its size (1, 2, 4 or 8).
    // Returns "" or a message.
    std::string Open(const std::string& path, unsigned scale) {
        file_.reset(std::fopen(path.c_str(), "rb"));
        if (!file_) return "Unable to read the document";
        if (!ReadHeader()) return "The JPEG image is damaged: " + errors_.message;
        if (std::uint64_t bytes = CoefficientBytes(&info_); bytes > kMostCoefficientBytes) {
            return TooLargeMessage(info_, bytes);
        }
        if (!Start(scale)) return "The JPEG image is damaged: " + errors_.message;
        cmyk_.resize(info_.out_color_space == JCS_CMYK ? static_cast<std::size_t>(info_.output_width) * 4 : 0);
        return {};
    }

    unsigned width() const override { return info_.output_width; }
    unsigned height() const override { return info_.output_height; }

    std::string Next(unsigned char* rgb) override {
        if (info_.output_scanline >= info_.output_height) return "The JPEG image has fewer rows than it says";
        if (!ReadRow(cmyk_.empty() ? rgb : cmyk_.data())) return "The JPEG image is damaged: " + errors_.message;
        if (!cmyk_.empty()) ToRgb(rgb);
        return {};
    }

    // The image's own size and resolution, read from its header.
    static std::string Size(const std::string& path, ImageSize& size) {
        JpegRows rows;
        rows.file_.reset(std::fopen(path.c_str(), "rb"));
        if (!rows.file_) return "Unable to read the document";
        if (!rows.ReadHeader()) return "The JPEG image is damaged: " + rows.errors_.message;
        size.width = rows.info_.image_width;
        size.height = rows.info_.image_height;
        // JFIF's density: 1 is dots an inch, 2 a centimetre, 0 only a shape.
        const double perInch = rows.info_.density_unit == 1 ? 1.0 : rows.info_.density_unit == 2 ? 2.54 : 0.0;
        size.xDpi = rows.info_.X_density * perInch;
        size.yDpi = rows.info_.Y_density * perInch;
        return {};
    }

private:
    // The steps that call libjpeg: each returns to its own setjmp on an
    // error, with no C++ object of its own in between.
    bool ReadHeader() {
        if (setjmp(errors_.jump) != 0) return false;
        jpeg_create_decompress(&info_);
        created_ = true;
        jpeg_stdio_src(&info_, file_.get());
        jpeg_read_header(&info_, TRUE);
        return true;
    }

    bool Start(unsigned scale) {
        if (setjmp(errors_.jump) != 0) return false;
        // libjpeg turns YCbCr and grey into RGB; CMYK is turned here.
        const bool cmyk = info_.jpeg_color_space == JCS_CMYK || info_.jpeg_color_space == JCS_YCCK;
        info_.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
        info_.scale_num = 1;
        info_.scale_denom = scale;
        jpeg_start_decompress(&info_);
        return true;
    }

    bool ReadRow(unsigned char* row) {
        if (setjmp(errors_.jump) != 0) return false;
        JSAMPROW rows[1] = {row};
        jpeg_read_scanlines(&info_, rows, 1);
        return true;
    }

    // CMYK to RGB; Adobe's files keep the inks inverted.
    void ToRgb(unsigned char* rgb) const {
        const bool inverted = info_.saw_Adobe_marker != 0;
        for (std::size_t x = 0; x < info_.output_width; ++x) {
            const unsigned char* p = cmyk_.data() + 4 * x;
            unsigned k = inverted ? p[3] : 255U - p[3];
            for (int c = 0; c < 3; ++c) {
                unsigned ink = inverted ? p[c] : 255U - p[c];
                rgb[3 * x + static_cast<std::size_t>(c)] = static_cast<unsigned char>(ink * k / 255);
            }
        }
    }

    JpegErrors errors_;
    jpeg_decompress_struct info_{};
    bool created_ = false;
    UniqueFile file_;
    std::vector<unsigned char> cmyk_;
};

// The smallest scale that keeps a source pixel for each printed one.
unsigned ScaleFor(const std::string& path, const ImagePlacement& place) {
    ImageSize size;
    if (!JpegRows::Size(path, size).empty()) return 1;
    const unsigned width = size.width, height = size.height;
    unsigned scale = 1;
    while (scale < 8 && (width + 2 * scale - 1) / (2 * scale) >= static_cast<unsigned long>(place.sourceWidth) &&
           (height + 2 * scale - 1) / (2 * scale) >= static_cast<unsigned long>(place.sourceHeight)) {
        scale *= 2;
    }
    return scale;
}

std::string CheckJpeg(const std::string& path, ImageSize& size) {
    JpegRows rows;
    std::string error = rows.Open(path, 8);
    if (error.empty()) error = ReadAllRows(rows);
    return error.empty() ? JpegRows::Size(path, size) : error;
}

std::unique_ptr<ImageRows> OpenJpeg(const std::string& path, const ImagePlacement& place, std::string& error) {
    auto rows = std::make_unique<JpegRows>();
    error = rows->Open(path, ScaleFor(path, place));
    if (!error.empty()) return nullptr;
    return rows;
}

}  // namespace

bool PrintJpeg(pappl_job_t* job, pappl_device_t* device, void* /*context*/) {
    return PrintImage(job, device, {CheckJpeg, OpenJpeg});
}
