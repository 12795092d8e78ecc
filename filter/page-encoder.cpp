/*
 * Compresses one row of pixels into the line-repeat byte followed by repeat runs and literal runs.
 * EncodeRow sizes the output buffer, stores the repeat byte and picks the pixel size; EncodePixels
 * then walks the row, asking RunOfPixel how far a repeat reaches. The encoder object keeps its
 * buffer between rows, so a new result overwrites the last one.
 */
#include "page-encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t kMinEncoderCapacity = 65536;
constexpr std::size_t kMaxRun = 128;

template <std::size_t N>
inline bool SamePixel(const uint8_t* a, const uint8_t* b) {
    if constexpr (N == 1) {
        return *a == *b;
    } else {
        return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
    }
}

// The number of pixels from `pixel` on, at most `limit`, that equal the
// first. A run longer than a few pixels, like the white of a printed page,
// is compared eight pixels (N words) at a time; short runs, as in
// photographs, pixel by pixel.
template <std::size_t N>
inline std::size_t RunOfPixel(const uint8_t* pixel, std::size_t limit) {
    constexpr std::size_t kShortRun = 8;
    std::size_t n = 1;
    for (; n < limit && n < kShortRun; ++n) {
        if (!SamePixel<N>(pixel + n * N, pixel)) return n;
    }
    uint8_t copies[8 * N];
    for (std::size_t k = 0; k < 8; ++k) std::memcpy(copies + k * N, pixel, N);
    uint64_t pattern[N];
    std::memcpy(pattern, copies, sizeof pattern);
    for (; n + 8 <= limit; n += 8) {
        for (std::size_t w = 0; w < N; ++w) {
            uint64_t word;
            std::memcpy(&word, pixel + n * N + 8 * w, sizeof word);
            // The first differing byte in memory gives the pixel: for N = 3, byte 2 of word 1 is
            // byte 10 of the block, so pixel 10 / 3 = 3 ends the run. Which end of the word holds
            // that byte depends on the byte order.
            if (uint64_t differ = word ^ pattern[w]; differ != 0) {
                int bits = std::endian::native == std::endian::little ? std::countr_zero(differ)
                                                                      : std::countl_zero(differ);
                return n + (8 * w + static_cast<std::size_t>(bits / 8)) / N;
            }
        }
    }
    while (n < limit && SamePixel<N>(pixel + n * N, pixel)) ++n;
    return n;
}

// Encodes the pixels of one row, pixel size N, after the line-repeat byte.
template <std::size_t N>
uint8_t* EncodePixels(uint8_t* out, const uint8_t* row, std::size_t pixels) {
    std::size_t i = 0;
    while (i < pixels) {
        const uint8_t* pixel = row + i * N;
        // The last pixel has no right neighbour; comparing it below would read past the row.
        if (i == pixels - 1) {
            *out++ = 0x00;
            std::memcpy(out, pixel, N);
            out += N;
            break;
        }
        std::size_t count;
        if (SamePixel<N>(pixel, pixel + N)) {
            // 300 equal pixels become runs of 128, 128 and 44, with control bytes 0x7F, 0x7F and
            // 0x2B.
            count = RunOfPixel<N>(pixel, std::min(kMaxRun, pixels - i));
            *out++ = static_cast<uint8_t>(count - 1);
            std::memcpy(out, pixel, N);
            out += N;
            i += count;
        } else {
            count = 1;
            std::size_t j = i + 1;
            // The literal stops before a pair of equal pixels, so that the pair starts a repeat
            // run. For A B B the count stays 1 and the control byte is 256 & 0xFF = 0x00, a valid
            // run of one A.
            while (j < pixels - 1 && count < kMaxRun && !SamePixel<N>(row + j * N, row + (j + 1) * N)) {
                ++count;
                ++j;
            }
            // The last pixel joins a literal that reaches it with room left: A B C gives count 3
            // and control byte 0xFE. After 128 pixels it is left for the next round.
            if (j == pixels - 1 && count < kMaxRun) {
                ++count;
                ++j;
            }
            *out++ = static_cast<uint8_t>((257 - count) & 0xFF);
            std::memcpy(out, pixel, count * N);
            out += count * N;
            i = j;
        }
    }
    return out;
}

}  // namespace

std::size_t EncoderCapacity(std::size_t rowLength) {
    // In grey, a lone pixel costs two bytes, control and value, hence the factor of two.
    return std::max<std::size_t>(2 * rowLength, kMinEncoderCapacity);
}

int64_t EncodeRow(RowEncoder& encoder, const uint8_t* row) {
    std::size_t needed = EncoderCapacity(encoder.rowLength);
    if (encoder.output.size() < needed) {
        try {
            encoder.output.resize(needed);
        } catch (const std::bad_alloc&) {
            return -1;
        }
    }
    uint8_t* start = encoder.output.data();
    start[0] = static_cast<uint8_t>(encoder.repeatCount - 1);
    // A pixel size of zero gives no pixels, not a division by zero; the result is then the repeat
    // byte alone.
    std::size_t pixels = encoder.pixelSize == 0 ? 0 : encoder.rowLength / encoder.pixelSize;
    uint8_t* end = encoder.pixelSize == 1 ? EncodePixels<1>(start + 1, row, pixels)
                                          : EncodePixels<3>(start + 1, row, pixels);
    return end - start;
}
