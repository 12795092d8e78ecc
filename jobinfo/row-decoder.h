// Decoding of one compressed row group of a raster page: a line-repeat byte
// followed by runs of repeated and literal pixels.
#pragma once

#include <cstdint>

#include "byte-source.h"

enum class RowFault {
    kNone,
    kCutShort,   // the input ended inside the row
    kBadRunByte, // the run byte 0x80, which has no meaning
    kTooLong,    // a run goes past the end of the row
};

struct RowResult {
    RowFault fault = RowFault::kNone;
    uint32_t repeat = 0;       // times the row is printed (line-repeat byte + 1)
    uint64_t faultOffset = 0;  // input offset of the byte at fault
    uint64_t produced = 0;     // row bytes decoded before a fault
};

// Decodes one row group from `source`: `bytesPerLine` bytes of pixels that
// are `pixelSize` bytes each (bytesPerLine is a multiple of it). The row
// goes to `row` (bytesPerLine bytes) or, when `row` is null, is only
// checked. Returns the repeat count or the fault and where it lies.
RowResult DecodeRow(ByteSource& source, uint64_t bytesPerLine, unsigned pixelSize, uint8_t* row);
