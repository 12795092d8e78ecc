// The per-job record that the job loop hands to every printer handler, and
// the function table through which it calls them.
#pragma once

#include <cstdint>
#include <memory>

#include "job-settings.h"
#include "page-file.h"

// The page spool: counters and the page file of the latest begun page.
struct SpoolRecord {
    uint64_t pageCount = 0;              // pages begun in the job; numbers the page files
    uint64_t sideCount = 0;              // page headers written in the job
    std::unique_ptr<PageFile> current;   // page file of page pageCount, until sent
};

// pageFlags bit: the latest blank test found the page blank.
inline constexpr uint16_t kPageBlank = 0x0001;
// pageFlags bit: the page is a white side added to complete a two-sided
// sheet; it is never skipped as blank.
inline constexpr uint16_t kSheetFiller = 0x0002;

struct RasterState {
    int16_t bandRows = 0;                // rows per band: the whole page
    SpoolRecord* spool = nullptr;
    uint16_t pageFlags = 0;
    const uint8_t* bandBuffer = nullptr; // raw RGB rows of the current band
};

// The printer family this filter is built for; 3, 4 and 5 share the handlers.
inline constexpr int PrinterFamily = 5;

// The handler slots, in table order. Each returns 0 for success.
struct FunctionTable {
    int16_t (*BeginJob)(const JobSettings&, RasterState&) = nullptr;
    int16_t (*EndJob)(RasterState&) = nullptr;
    int16_t (*BeginPage)(const JobSettings&, RasterState&) = nullptr;
    int16_t (*EndPage)(const JobSettings&, RasterState&) = nullptr;
    int16_t (*WriteBand)(const JobSettings&, RasterState&) = nullptr;
};

// Job header and trailer.
int16_t BeginJob(const JobSettings& settings, RasterState& state);
int16_t EndJob(RasterState& state);

// Page spooling: a page file per page, the PWG page header.
int16_t BeginPage(const JobSettings& settings, RasterState& state);
int16_t EndPage(const JobSettings& settings, RasterState& state);
void ResetSpoolCounters(RasterState& state);

// Encodes the band's rows into the page file and ends the page.
int16_t WriteBand(const JobSettings& settings, RasterState& state);

// Returns 1 when blank-page skipping is on and the band is all white (and
// sets kPageBlank), else 0.
int16_t IsBlankPage(const JobSettings& settings, RasterState& state);
