// The offsets of the page header fields in the filter and in the job
// inspector are those of libcups's cups_page_header2_t, which PWG raster
// readers use; the 4-byte sync word is not part of it.
#include <cups/raster.h>
#include <gtest/gtest.h>

#include <cstddef>

#include "page-header.h"
#include "pwg-header.h"

namespace {

TEST(PwgLayout, FilterAndInspectorOffsetsAreLibcupsOwn) {
    EXPECT_EQ(sizeof(cups_page_header2_t), kPwgHeaderSize);
    EXPECT_EQ(sizeof(cups_page_header2_t), kPageHeaderSize);
    struct Field {
        const char* name;
        std::size_t libcups, filter, inspector;
    };
    // Fields of two numbers: the second sits four bytes after the first.
    const Field fields[] = {
        {"MediaClass", offsetof(cups_page_header2_t, MediaClass), pwg_field::kPwgRaster, pwg_field::kPwgRaster},
        {"MediaType", offsetof(cups_page_header2_t, MediaType), pwg_field::kMediaType, pwg_field::kMediaType},
        {"HWResolution", offsetof(cups_page_header2_t, HWResolution), pwg_field::kHWResolution,
         page_field::kHWResolution},
        {"PageSize", offsetof(cups_page_header2_t, PageSize), pwg_field::kPageSize, page_field::kPageSize},
        {"cupsWidth", offsetof(cups_page_header2_t, cupsWidth), pwg_field::kWidth, page_field::kWidth},
        {"cupsHeight", offsetof(cups_page_header2_t, cupsHeight), pwg_field::kHeight, page_field::kHeight},
        {"cupsBitsPerColor", offsetof(cups_page_header2_t, cupsBitsPerColor), pwg_field::kBitsPerColor,
         page_field::kBitsPerColor},
        {"cupsBitsPerPixel", offsetof(cups_page_header2_t, cupsBitsPerPixel), pwg_field::kBitsPerPixel,
         page_field::kBitsPerPixel},
        {"cupsBytesPerLine", offsetof(cups_page_header2_t, cupsBytesPerLine), pwg_field::kBytesPerLine,
         page_field::kBytesPerLine},
        {"cupsColorSpace", offsetof(cups_page_header2_t, cupsColorSpace), pwg_field::kColorSpace,
         page_field::kColorSpace},
        {"cupsNumColors", offsetof(cups_page_header2_t, cupsNumColors), pwg_field::kNumColors,
         page_field::kNumColors},
    };
    for (const Field& field : fields) {
        EXPECT_EQ(field.filter, field.libcups) << field.name;
        EXPECT_EQ(field.inspector, field.libcups) << field.name;
    }
    EXPECT_EQ(offsetof(cups_page_header2_t, HWResolution[1]), pwg_field::kHWResolution + 4);
    EXPECT_EQ(offsetof(cups_page_header2_t, PageSize[1]), pwg_field::kPageSize + 4);
    // The colour spaces the filter writes are libcups's sGray and sRGB.
    EXPECT_EQ(kColorSpaceSGray, static_cast<uint32_t>(CUPS_CSPACE_SW));
    EXPECT_EQ(kColorSpaceSRGB, static_cast<uint32_t>(CUPS_CSPACE_SRGB));
}

}  // namespace
