// The per-job record that the job loop hands to every printer handler, and
// the function table through which it calls them.
#pragma once

#include <cstdint>
#include <memory>

#include "job-settings.h"
#include "page-body.h"
#include "page-file.h"

// The page spool: counters, the page being written and the last whole page.
struct SpoolRecord {
    uint64_t pageCount = 0;                 // pages begun in the job; numbers the page files
    uint64_t sideCount = 0;                 // page headers written in the job
    std::unique_ptr<PageBodyWriter> open;   // the page being written, from BeginPage to EndPage
    std::unique_ptr<PageFile> current;      // the last finished page, until sent
};

// pageFlags bit: the page is a white side added to complete a two-sided
// sheet; it is never skipped as blank.
inline constexpr uint16_t kSheetFiller = 0x0002;

struct RasterState {
    int64_t bandRows = 0;                // rows in the band buffer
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

// Page spooling: a page file per page, the PWG page header. BeginPage opens
// the page once its first band has been read; EndPage finishes it after its
// last band and sends the page before it.
int16_t BeginPage(const JobSettings& settings, RasterState& state);
int16_t EndPage(const JobSettings& settings, RasterState& state);
void ResetSpoolCounters(RasterState& state);

// True when the page about to begin is a back side turned by 180 degrees:
// long-edge two-sided printing and an even printed side.
bool NextSideTurned(const JobSettings& settings, const RasterState& state);

// Drops the page being written, with its file (a failed or cancelled pass).
void DiscardOpenPage(RasterState& state);

// Encodes the rows of the band buffer into the open page.
int16_t WriteBand(const JobSettings& settings, RasterState& state);

// Blank-page skipping. True when ZXSkipBlank is ON and the page is not a
// white side that completes a sheet.
bool SkipBlankPages(const RasterState& state);

// True when all `size` bytes are white (0xFF).
bool IsAllWhite(const uint8_t* bytes, std::size_t size);
