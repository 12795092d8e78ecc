// Reads a PWG raster stream back with libcups, the reference reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One page as libcups decodes it.
struct DecodedPage {
    uint32_t width = 0, height = 0, bitsPerPixel = 0, bytesPerLine = 0, colorSpace = 0;
    uint32_t pageWidth = 0, pageHeight = 0, xResolution = 0;
    std::vector<uint8_t> pixels;
    bool operator==(const DecodedPage&) const = default;
};

// Decodes every page of `raster` (from the sync word "RaS2" to the end of
// the last page); fails the calling test where libcups cannot read a row.
std::vector<DecodedPage> DecodeRasterWithLibcups(const std::string& raster);
