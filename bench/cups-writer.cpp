// zxcupswriter: the libcups peer of the benchmark. Reads PPM (P6) pages from
// a file row by row and encodes them with libcups's own PWG raster writer,
// with the page header values the filter writes, to standard output.
//
//   zxcupswriter colour|mono PAGES.ppm [PAGE_WIDTH_PT PAGE_HEIGHT_PT] > /dev/null
//
// The page size in points defaults to A4 (595 x 842), as the bundled model's
// PaperDimension gives it. Grey rows are converted by the filter's own
// ConvertRowToGray, so both sides do the same work before encoding.
#include <cups/raster.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "gray-convert.h"
#include "unique-handle.h"

namespace {

constexpr std::size_t kReadBufferSize = 1024 * 1024;
constexpr unsigned kResolution = 600;
constexpr long kLargestDimension = 1000000;

struct PpmSize {
    unsigned width = 0;
    unsigned height = 0;
};

// Reads one decimal number of a PPM header, skipping white space and
// comments before it. Returns -1 when there is none.
long ReadHeaderNumber(FILE* file) {
    int c = std::getc(file);
    for (;;) {
        if (c == '#') {
            while (c != '\n' && c != EOF) c = std::getc(file);
        } else if (c != EOF && std::isspace(c)) {
            c = std::getc(file);
        } else {
            break;
        }
    }
    long value = 0;
    bool any = false;
    while (c != EOF && std::isdigit(c)) {
        any = true;
        value = value * 10 + (c - '0');
        if (value > kLargestDimension) return -1;
        c = std::getc(file);
    }
    // The single white-space byte after the number belongs to the header.
    if (!any || c == EOF || !std::isspace(c)) return -1;
    return value;
}

// Reads a P6 header with maxval 255. Returns 1 at the end of the input,
// 0 for a header, -1 for anything else.
int ReadPpmHeader(FILE* file, PpmSize& size) {
    int first = std::getc(file);
    if (first == EOF) return 1;
    if (first != 'P' || std::getc(file) != '6') return -1;
    long width = ReadHeaderNumber(file);
    long height = ReadHeaderNumber(file);
    long maxval = ReadHeaderNumber(file);
    if (width <= 0 || height <= 0 || maxval != 255) return -1;
    size.width = static_cast<unsigned>(width);
    size.height = static_cast<unsigned>(height);
    return 0;
}

// The page header the filter writes, in libcups's terms.
cups_page_header2_t MakeHeader(const PpmSize& size, bool mono, unsigned pageWidth, unsigned pageHeight) {
    cups_page_header2_t header;
    std::memset(&header, 0, sizeof header);
    std::strncpy(header.MediaType, "auto", sizeof header.MediaType - 1);
    header.HWResolution[0] = kResolution;
    header.HWResolution[1] = kResolution;
    header.PageSize[0] = pageWidth;
    header.PageSize[1] = pageHeight;
    header.cupsWidth = size.width;
    header.cupsHeight = size.height;
    header.cupsBitsPerColor = 8;
    header.cupsBitsPerPixel = mono ? 8 : 24;
    header.cupsBytesPerLine = mono ? size.width : size.width * 3;
    header.cupsColorOrder = CUPS_ORDER_CHUNKED;
    header.cupsColorSpace = mono ? CUPS_CSPACE_SW : CUPS_CSPACE_SRGB;
    header.cupsNumColors = mono ? 1 : 3;
    return header;
}

// Encodes every page of `file` to `raster`. Returns 0, or 1 after a message.
int EncodePages(FILE* file, cups_raster_t* raster, bool mono, unsigned pageWidth, unsigned pageHeight) {
    std::vector<uint8_t> row;
    std::vector<uint8_t> grey;
    for (int pages = 0;; ++pages) {
        PpmSize size;
        int header = ReadPpmHeader(file, size);
        if (header == 1) {
            if (pages > 0) return 0;
            std::fputs("zxcupswriter: no page in the input\n", stderr);
            return 1;
        }
        if (header < 0) {
            std::fputs("zxcupswriter: the input is not a P6 page with maxval 255\n", stderr);
            return 1;
        }
        cups_page_header2_t pageHeader = MakeHeader(size, mono, pageWidth, pageHeight);
        if (!cupsRasterWriteHeader2(raster, &pageHeader)) {
            std::fputs("zxcupswriter: libcups refused the page header\n", stderr);
            return 1;
        }
        row.resize(static_cast<std::size_t>(size.width) * 3);
        if (mono) grey.resize(size.width);
        const uint8_t* pixels = mono ? grey.data() : row.data();
        for (unsigned y = 0; y < size.height; ++y) {
            if (std::fread(row.data(), 1, row.size(), file) != row.size()) {
                std::fputs("zxcupswriter: the page ends early\n", stderr);
                return 1;
            }
            if (mono) ConvertRowToGray(grey.data(), row.data(), size.width);
            if (cupsRasterWritePixels(raster, const_cast<unsigned char*>(pixels),
                                      pageHeader.cupsBytesPerLine) != pageHeader.cupsBytesPerLine) {
                std::fputs("zxcupswriter: writing the raster failed\n", stderr);
                return 1;
            }
        }
    }
}

// Prints the usage line. Returns the exit status for a bad command line.
int Usage() {
    std::fputs("usage: zxcupswriter colour|mono PAGES.ppm [PAGE_WIDTH_PT PAGE_HEIGHT_PT]\n", stderr);
    return 2;
}

// Owner of a libcups raster stream.
struct RasterCloser {
    void operator()(cups_raster_t* raster) const { cupsRasterClose(raster); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) return Usage();
    std::string_view mode = argv[1];
    if (mode != "colour" && mode != "mono") return Usage();
    unsigned pageWidth = 595;
    unsigned pageHeight = 842;
    if (argc == 5) {
        pageWidth = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
        pageHeight = static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10));
        if (pageWidth == 0 || pageHeight == 0) return Usage();
    }
    // The read buffer outlives the stream that uses it.
    std::vector<char> readBuffer(kReadBufferSize);
    UniqueFile file(std::fopen(argv[2], "rb"));
    if (!file) {
        std::perror(argv[2]);
        return 1;
    }
    std::setvbuf(file.get(), readBuffer.data(), _IOFBF, readBuffer.size());

    std::unique_ptr<cups_raster_t, RasterCloser> raster(cupsRasterOpen(1, CUPS_RASTER_WRITE_PWG));
    if (!raster) {
        std::fputs("zxcupswriter: cannot open the PWG raster stream\n", stderr);
        return 1;
    }
    return EncodePages(file.get(), raster.get(), mode == "mono", pageWidth, pageHeight);
}
