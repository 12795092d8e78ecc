// The PWG raster page header of each page the filter writes (its layout:
// pwg-layout.h).
#pragma once

#include <array>
#include <cstdint>

#include "job-settings.h"
#include "pwg-layout.h"

// Builds the page header for the job's page geometry and colour mode.
std::array<uint8_t, kPwgHeaderSize> BuildPwgHeader(const JobSettings& settings);
