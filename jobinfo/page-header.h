// The fixed-size header in front of every raster page: the fields the
// inspector shows and needs for decoding, and the checks that make decoding
// safe. The layout is the one the filter writes (pwg-layout.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pwg-layout.h"

struct PageHeader {
    uint32_t xResolution = 0, yResolution = 0;   // dots per inch
    uint32_t pageWidth = 0, pageHeight = 0;      // points
    uint32_t width = 0, height = 0;              // pixels
    uint32_t bitsPerColor = 0, bitsPerPixel = 0;
    uint32_t bytesPerLine = 0;
    uint32_t colorSpace = 0;
    uint32_t numColors = 0;

    // Bytes per pixel (1 or 3 once the header has been checked).
    unsigned PixelSize() const { return bitsPerPixel / 8; }
};

// Why a header cannot be decoded: what is wrong and the offset of the field
// at fault, counted from the start of the header.
struct HeaderFault {
    std::string what;
    std::size_t fieldOffset = 0;
};

// Reads the numbers of a header (`bytes` holds kPwgHeaderSize bytes).
PageHeader ParsePageHeader(std::string_view bytes);

// Checks that the header has its mark and describes pages of 8-bit sGray or
// sRGB pixels whose rows are BytesPerLine long. Returns the first fault, or
// nothing when the page can be decoded.
std::optional<HeaderFault> CheckPageHeader(std::string_view bytes, const PageHeader& header);
