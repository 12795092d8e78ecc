// The 1796-byte PWG raster page header.
#pragma once

#include <array>
#include <cstdint>

#include "job-settings.h"

inline constexpr std::size_t kPwgHeaderSize = 1796;
inline constexpr char kPwgSyncWord[4] = {'R', 'a', 'S', '2'};

// Field offsets in the header; every number is 32-bit big-endian. A test
// holds them against libcups's own page header.
namespace pwg_field {
inline constexpr std::size_t kPwgRaster = 0;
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

// Builds the page header for the job's page geometry and colour mode.
std::array<uint8_t, kPwgHeaderSize> BuildPwgHeader(const JobSettings& settings);
