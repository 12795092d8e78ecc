// The PWG raster page header's layout, the one the filter writes and the job
// inspector (and the simulator) reads: its size, the stream's sync word,
// the header's mark, the offsets of the fields this system uses, and the
// colour spaces. Every number in the header is 32-bit big-endian. A test
// holds the layout against libcups's own page header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::size_t kPwgHeaderSize = 1796;
// The four bytes before the first page header.
inline constexpr char kPwgSyncWord[4] = {'R', 'a', 'S', '2'};
// Every page header starts with this mark, zero-terminated.
inline constexpr std::string_view kPwgMark{"PwgRaster\0", 10};

// Field offsets in the header.
namespace pwg_field {
inline constexpr std::size_t kPwgRaster = 0;  // the mark, in libcups's MediaClass
inline constexpr std::size_t kMediaType = 128;
inline constexpr std::size_t kHWResolution = 276;
inline constexpr std::size_t kPageSize = 352;
inline constexpr std::size_t kWidth = 372;
inline constexpr std::size_t kHeight = 376;
inline constexpr std::size_t kBitsPerColor = 384;
inline constexpr std::size_t kBitsPerPixel = 388;
inline constexpr std::size_t kBytesPerLine = 392;
inline constexpr std::size_t kColorSpace = 400;
inline constexpr std::size_t kNumColors = 420;
}  // namespace pwg_field

// The colour spaces of the pages this system writes and reads.
inline constexpr uint32_t kColorSpaceSGray = 18;
inline constexpr uint32_t kColorSpaceSRGB = 19;

// Puts `value` big-endian at `offset` of `header` (kPwgHeaderSize bytes).
constexpr void PutPwgNumber(uint8_t* header, std::size_t offset, uint32_t value) {
    header[offset] = static_cast<uint8_t>(value >> 24);
    header[offset + 1] = static_cast<uint8_t>(value >> 16);
    header[offset + 2] = static_cast<uint8_t>(value >> 8);
    header[offset + 3] = static_cast<uint8_t>(value);
}

// The big-endian number at `offset` of `header` (kPwgHeaderSize bytes).
constexpr uint32_t PwgNumberAt(std::string_view header, std::size_t offset) {
    auto byte = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(header[offset + i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}
