// Conversion of RGB rows to 8-bit grey.
#pragma once

#include <cstdint>

// Converts `count` RGB pixels of `rgb` to grey bytes in `gray`:
// grey = (B x 0.11 + G x 0.59) + R x 0.3 in double precision, added in that
// order and truncated. A count of 0 or below converts nothing.
// Uses the processor's vector instructions where it has them (AVX2), which
// give the same values.
void ConvertRowToGray(uint8_t* gray, const uint8_t* rgb, int64_t count);

// The same conversion one pixel at a time, on any processor.
void ConvertRowToGrayPlain(uint8_t* gray, const uint8_t* rgb, int64_t count);
