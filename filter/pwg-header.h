// The 1796-byte PWG raster page header.
#pragma once

#include <array>
#include <cstdint>

#include "job-settings.h"

inline constexpr std::size_t kPwgHeaderSize = 1796;
inline constexpr char kPwgSyncWord[4] = {'R', 'a', 'S', '2'};

// Builds the page header for the job's page geometry and colour mode.
std::array<uint8_t, kPwgHeaderSize> BuildPwgHeader(const JobSettings& settings);
