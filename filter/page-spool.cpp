// Page spooling: every page goes to a page file of its own and reaches
// standard output when the next page has been written (or the job ends), so
// the output always runs one page behind the input, and only whole pages
// are ever sent.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pwg-header.h"
#include "raster-state.h"

void ResetSpoolCounters(RasterState& state) {
    state.spool->pageCount = 0;
    state.spool->sideCount = 0;
}

bool NextSideTurned(const JobSettings& settings, const RasterState& state) {
    // The page's own header makes the side count even.
    return settings.duplex == kDuplexNoTumble && state.spool->sideCount % 2 == 1;
}

int16_t BeginPage(const JobSettings& settings, RasterState& state) {
    SpoolRecord& spool = *state.spool;
    uint64_t number = ++spool.pageCount;
    auto page = std::make_unique<PageFile>(number);
    if (!page->ok()) {
        std::fprintf(stderr, "ERROR: Unable to create page file %s: %s\n", page->path().c_str(),
                     std::strerror(page->createError()));
        return 1;
    }
    bool turned = NextSideTurned(settings, state);
    PageHeader header = PageHeader::kNow;
    if (number == 1 && !page->Write(kPwgSyncWord, sizeof kPwgSyncWord)) {
        header = PageHeader::kNone;
    } else if (SkipBlankPages(state)) {
        header = PageHeader::kHeld;
    }
    spool.open = std::make_unique<PageBodyWriter>(std::move(page), settings, spool, turned, header);
    return 0;
}

int16_t EndPage(const JobSettings&, RasterState& state) {
    SpoolRecord& spool = *state.spool;
    if (!spool.open) return 0;
    spool.open->Finish();
    std::unique_ptr<PageFile> finished = spool.open->TakeFile();
    spool.open.reset();
    if (spool.current) spool.current->SendAndRemove();
    spool.current = std::move(finished);
    return 0;
}

void DiscardOpenPage(RasterState& state) {
    if (state.spool != nullptr) state.spool->open.reset();
}
