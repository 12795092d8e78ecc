/*
 * Puts the raster bytes in an anonymous in-memory file, since libcups reads from a descriptor,
 * then copies header fields and rows into one DecodedPage per header read. EXPECT checks don't
 * stop the function, so failures are also tested explicitly.
 */
#include "raster-decode.h"

#include <cups/raster.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

std::vector<DecodedPage> DecodeRasterWithLibcups(const std::string& raster) {
    std::vector<DecodedPage> pages;
    int fd = ::memfd_create("raster", 0);
    EXPECT_GE(fd, 0);
    if (fd < 0) return pages;
    EXPECT_EQ(::write(fd, raster.data(), raster.size()), static_cast<ssize_t>(raster.size()));
    ::lseek(fd, 0, SEEK_SET);
    cups_raster_t* reader = cupsRasterOpen(fd, CUPS_RASTER_READ);
    EXPECT_NE(reader, nullptr);
    cups_page_header2_t header;
    while (reader != nullptr && cupsRasterReadHeader2(reader, &header)) {
        DecodedPage page;
        page.width = header.cupsWidth;
        page.height = header.cupsHeight;
        page.bitsPerPixel = header.cupsBitsPerPixel;
        page.bytesPerLine = header.cupsBytesPerLine;
        page.colorSpace = header.cupsColorSpace;
        page.pageWidth = header.PageSize[0];
        page.pageHeight = header.PageSize[1];
        page.xResolution = header.HWResolution[0];
        // Widening first keeps the product from wrapping at 32 bits. The new bytes are zero, so
        // rows after a short read stay zero.
        page.pixels.resize(static_cast<std::size_t>(page.bytesPerLine) * page.height);
        for (unsigned y = 0; y < page.height; ++y) {
            unsigned got = cupsRasterReadPixels(reader, page.pixels.data() + std::size_t{y} * page.bytesPerLine,
                                                page.bytesPerLine);
            EXPECT_EQ(got, page.bytesPerLine) << "libcups, row " << y << " of page " << pages.size() + 1;
            // Leaves only the row loop; the partial page is still appended.
            if (got != page.bytesPerLine) break;
        }
        pages.push_back(std::move(page));
    }
    // Closing the reader does not close the descriptor, hence the separate close.
    if (reader != nullptr) cupsRasterClose(reader);
    ::close(fd);
    return pages;
}
