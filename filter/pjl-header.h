// The PJL job header and trailer around the raster stream.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "job-settings.h"

// The value of environment variable `name` when it is set and not empty,
// with double quotes and control bytes removed.
std::optional<std::string> CleanEnvValue(const char* name);

// Entry `index` (0..168) of the special-red table.
constexpr uint32_t SpecialRedEntry(int index) {
    return static_cast<uint32_t>((255 - 8 * (index % 13)) * 256 + (255 - 8 * (index / 13)));
}

// The complete PJL header for `settings` and the current environment.
std::string BuildPjlHeader(const JobSettings& settings);

// The PJL trailer for the current environment.
std::string BuildPjlTrailer();
