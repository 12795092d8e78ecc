// zxpwgsample: writes PPM (P6) pages as a PWG raster file with libcups's
// writer, in sgray-8 or srgb-8, for the tests' raster documents and the IPP
// Everywhere sample files.
//
//   zxpwgsample sgray-8|srgb-8 DPI PAGES.ppm OUT.pwg
#include <cups/raster.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "unique-handle.h"

namespace {

// HeaderNumber stops taking digits once its value reaches this bound and main refuses such sides,
// so neither the parsing nor the later width * 2540 can overflow: 99999 * 2540 is 253997460, which
// fits 32 bits.
constexpr long kLargestSide = 100000;

// Reads one number of a PPM header (after blanks and comments); -1 when
// there is none.
long HeaderNumber(FILE* file) {
    int c = std::getc(file);
    for (;;) {
        while (c == ' ' || c == '\n' || c == '\r' || c == '\t') c = std::getc(file);
        if (c != '#') break;
        while (c != '\n' && c != EOF) c = std::getc(file);  // a comment runs to the end of its line
    }
    long value = -1;
    // A value of -1 means that no digit has been seen yet, which keeps a missing number apart from
    // a real 0. For 1234567 the loop ends with 123456, already past the bound, so the caller
    // refuses it.
    while (c >= '0' && c <= '9' && value < kLargestSide) {
        value = (value < 0 ? 0 : value * 10) + (c - '0');
        c = std::getc(file);
    }
    // The character that ended the number is already consumed. After the maximum value this is the
    // one blank that P6 puts before the pixels, so the next read starts at the first pixel byte.
    return value;
}

struct RasterCloser {
    void operator()(cups_raster_t* raster) const { cupsRasterClose(raster); }
};

int Fail(const std::string& message) {
    std::fprintf(stderr, "zxpwgsample: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return Fail("usage: zxpwgsample sgray-8|srgb-8 DPI PAGES.ppm OUT.pwg");
    std::string_view type = argv[1];
    bool grey = type == "sgray-8";
    if (!grey && type != "srgb-8") return Fail("unknown raster type");
    int dpi = std::atoi(argv[2]);
    // atoi gives 0 for text that is not a number, so the lower bound refuses that as well.
    if (dpi < 72 || dpi > 1200) return Fail("bad resolution");
    UniqueFile in(std::fopen(argv[3], "rb"));
    if (!in) return Fail(std::string("cannot open ") + argv[3]);
    UniqueFile outFile(std::fopen(argv[4], "wb"));
    if (!outFile) return Fail(std::string("cannot create ") + argv[4]);
    // The raster stream writes through outFile's descriptor without owning it. It is declared
    // after outFile and so destroyed before it, which closes the stream while the descriptor is
    // still open.
    std::unique_ptr<cups_raster_t, RasterCloser> raster(cupsRasterOpen(::fileno(outFile.get()), CUPS_RASTER_WRITE_PWG));
    int pages = 0;
    for (;;) {
        int p = std::getc(in.get());
        // End of input is accepted just here, between pages. A stray byte after the last pixel row
        // is taken as the start of another page and fails the P6 check.
        if (p == EOF) break;
        if (p != 'P' || std::getc(in.get()) != '6') return Fail("not a P6 page");
        // The declarators are evaluated from left to right, so the three calls read the numbers in
        // file order.
        long width = HeaderNumber(in.get()), height = HeaderNumber(in.get()), maxval = HeaderNumber(in.get());
        if (width <= 0 || height <= 0 || maxval != 255 || width >= kLargestSide || height >= kLargestSide) {
            return Fail("bad page header");
        }
        // Pixels become hundredths of a millimetre, the unit pwgMediaForSize takes: 4960 pixels at
        // 600 dpi give 4960 * 2540 / 600 = 20997, about 210 mm.
        pwg_media_t* media = pwgMediaForSize(static_cast<int>(width * 2540 / dpi), static_cast<int>(height * 2540 / dpi));
        cups_page_header2_t header;
        if (!cupsRasterInitPWGHeader(&header, media, grey ? "sgray_8" : "srgb_8", dpi, dpi, "one-sided", nullptr)) {
            return Fail("cannot make the page header");
        }
        // The media size was rounded on the way, so the exact pixel counts of the PPM replace
        // those that the header call derived from it. The rows written below must match these
        // counts.
        header.cupsWidth = static_cast<unsigned>(width);
        header.cupsHeight = static_cast<unsigned>(height);
        header.cupsBytesPerLine = header.cupsWidth * (grey ? 1 : 3);
        // The pages are read one after another and their number is not known yet; PWG raster uses
        // 0 for an unknown total.
        header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = 0;
        if (!cupsRasterWriteHeader2(raster.get(), &header)) return Fail("cannot write a page header");
        std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * 3), row(header.cupsBytesPerLine);
        for (long y = 0; y < height; ++y) {
            if (std::fread(rgb.data(), 1, rgb.size(), in.get()) != rgb.size()) return Fail("short page");
            if (grey) {
                for (long x = 0; x < width; ++x) {
                    // The weights add up to 100, so white stays 255, and pure red becomes 255 * 30
                    // / 100 = 76.
                    row[x] = static_cast<unsigned char>((rgb[3 * x] * 30 + rgb[3 * x + 1] * 59 + rgb[3 * x + 2] * 11) / 100);
                }
            } else {
                row = rgb;
            }
            if (cupsRasterWritePixels(raster.get(), row.data(), header.cupsBytesPerLine) == 0) {
                return Fail("cannot write a row");
            }
        }
        ++pages;
    }
    if (pages == 0) return Fail("no page");
    return 0;
}
