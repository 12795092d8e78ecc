// The PWG raster line compression of one row, with its line-repeat byte.
#pragma once

#include <cstdint>
#include <vector>

// State of the row encoder for one page.
struct RowEncoder {
    uint32_t rowLength = 0;        // bytes per row: 3 x pixelWidth, or pixelWidth in grey
    uint32_t repeatCount = 0;      // times the row is printed; low byte - 1 is the repeat byte
    uint32_t pixelSize = 0;        // 3 (RGB) or 1 (grey)
    std::vector<uint8_t> output;   // the encoded row; its size is the capacity
};

// Encodes `row` into encoder.output: the line-repeat byte, then runs of
// repeated pixels (0x00..0x7F: 1 to 128 copies of one pixel) and literal runs
// (0xFF..0x81: 2 to 128 pixels). Returns the encoded length, or -1 when the
// output buffer cannot be allocated.
int64_t EncodeRow(RowEncoder& encoder, const uint8_t* row);

// The capacity EncodeRow gives its output buffer for rows of `rowLength`
// bytes: room for the worst case, and never less than 64 KiB.
std::size_t EncoderCapacity(std::size_t rowLength);
