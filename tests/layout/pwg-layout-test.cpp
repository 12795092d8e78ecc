// The one layout of the page header, which the filter writes and the job
// inspector reads, has libcups's cups_page_header2_t offsets, which PWG
// raster readers use; the 4-byte sync word is not part of it.
#include <cups/raster.h>
#include <gtest/gtest.h>

#include <cstddef>

#include "pwg-layout.h"

namespace {

TEST(PwgLayout, OffsetsAreLibcupsOwn) {
    EXPECT_EQ(sizeof(cups_page_header2_t), kPwgHeaderSize);
    struct Field {
        const char* name;
        std::size_t libcups, shared;
    };
    // Fields of two numbers: the second sits four bytes after the first.
    const Field fields[] = {
        {"MediaClass", offsetof(cups_page_header2_t, MediaClass), pwg_field::kPwgRaster},
        {"MediaType", offsetof(cups_page_header2_t, MediaType), pwg_field::kMediaType},
        {"HWResolution", offsetof(cups_page_header2_t, HWResolution), pwg_field::kHWResolution},
        {"PageSize", offsetof(cups_page_header2_t, PageSize), pwg_field::kPageSize},
        {"cupsWidth", offsetof(cups_page_header2_t, cupsWidth), pwg_field::kWidth},
        {"cupsHeight", offsetof(cups_page_header2_t, cupsHeight), pwg_field::kHeight},
        {"cupsBitsPerColor", offsetof(cups_page_header2_t, cupsBitsPerColor), pwg_field::kBitsPerColor},
        {"cupsBitsPerPixel", offsetof(cups_page_header2_t, cupsBitsPerPixel), pwg_field::kBitsPerPixel},
        {"cupsBytesPerLine", offsetof(cups_page_header2_t, cupsBytesPerLine), pwg_field::kBytesPerLine},
        {"cupsColorSpace", offsetof(cups_page_header2_t, cupsColorSpace), pwg_field::kColorSpace},
        {"cupsNumColors", offsetof(cups_page_header2_t, cupsNumColors), pwg_field::kNumColors},
    };
    for (const Field& field : fields) {
        EXPECT_EQ(field.shared, field.libcups) << field.name;
    }
    EXPECT_EQ(offsetof(cups_page_header2_t, HWResolution[1]), pwg_field::kHWResolution + 4);
    EXPECT_EQ(offsetof(cups_page_header2_t, PageSize[1]), pwg_field::kPageSize + 4);
    // The colour spaces the filter writes are libcups's sGray and sRGB.
    EXPECT_EQ(kColorSpaceSGray, static_cast<uint32_t>(CUPS_CSPACE_SW));
    EXPECT_EQ(kColorSpaceSRGB, static_cast<uint32_t>(CUPS_CSPACE_SRGB));
}

}  // namespace
