// Progressive JPEG documents for the printer application's tests, made here
// with libjpeg or, for a huge one, byte by byte in a few hundred KiB.
#pragma once

#include <string>

// A progressive colour JPEG of `width` x `height` pixels: a red block in
// its top-left quarter, white elsewhere (libjpeg, its simple progression).
std::string MakeProgressiveJpeg(const std::string& path, int width, int height);

// A progressive grey JPEG of `width` x `height` pixels (at most 65535
// each), all mid grey: one scan of DC coefficients, each block one bit.
// Its decoder needs 128 bytes for each block of 8 x 8 pixels; making it
// takes no more than its size, a bit for each block.
std::string MakeFlatProgressiveJpeg(const std::string& path, int width, int height);
