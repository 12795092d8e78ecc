#include "progressive-jpeg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>

#include "process-runner.h"

namespace {

// A JPEG marker segment: the marker, then its length (which counts itself)
// and `body`.
std::string Segment(unsigned char marker, const std::string& body) {
    const std::size_t length = body.size() + 2;
    std::string segment{'\xff', static_cast<char>(marker), static_cast<char>(length >> 8),
                        static_cast<char>(length & 0xff)};
    return segment + body;
}

std::string Big16(int value) { return {static_cast<char>((value >> 8) & 0xff), static_cast<char>(value & 0xff)}; }

}  // namespace

std::string MakeProgressiveJpeg(const std::string& path, int width, int height) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    EXPECT_TRUE(file) << path;
    if (!file) return path;
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file.get());
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    while (info.next_scanline < info.image_height) {
        const bool top = info.next_scanline < info.image_height / 2;
        for (int x = 0; x < width; ++x) {
            const bool red = top && x < width / 2;
            row[3 * x] = 255;
            row[3 * x + 1] = row[3 * x + 2] = red ? 0 : 255;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return path;
}

std::string MakeFlatProgressiveJpeg(const std::string& path, int width, int height) {
    std::string jpeg{'\xff', '\xd8'};
    // Quantisation table 0: all ones.
    jpeg += Segment(0xdb, std::string(1, '\0') + std::string(64, '\x01'));
    // Progressive frame: 8 bits, one component (id 1, no subsampling, table 0).
    jpeg += Segment(0xc2, "\x08" + Big16(height) + Big16(width) + std::string("\x01\x01\x11\x00", 4));
    // DC table 0: one code, "0", for category 0 (a difference of 0).
    jpeg += Segment(0xc4, std::string(1, '\0') + "\x01" + std::string(15, '\0') + std::string(1, '\0'));
    // The one scan: DC coefficients of component 1, table 0, no refinement.
    jpeg += Segment(0xda, std::string("\x01\x01\x00\x00\x00\x00", 6));
    // Every block's difference is 0, one zero bit each; the last byte is
    // padded with one bits.
    const std::size_t blocks = static_cast<std::size_t>((width + 7) / 8) * static_cast<std::size_t>((height + 7) / 8);
    jpeg += std::string(blocks / 8, '\0');
    if (blocks % 8 != 0) jpeg += static_cast<char>(0xff >> (blocks % 8));
    jpeg += "\xff\xd9";
    WriteFileBytes(path, jpeg);
    return path;
}
