// Page spooling: every page goes to a page file of its own and reaches
// standard output when the next page begins (or the job ends), so the output
// always runs one page behind the input.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pwg-header.h"
#include "raster-state.h"

void ResetSpoolCounters(RasterState& state) {
    state.spool->pageCount = 0;
    state.spool->sideCount = 0;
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
    std::unique_ptr<PageFile> previous = std::move(spool.current);
    spool.current = std::move(page);
    PageFile& current = *spool.current;

    if (number == 1) {
        if (!current.Write(kPwgSyncWord, sizeof kPwgSyncWord)) return 0;
    } else if (previous) {
        previous->SendAndRemove();
    }

    if (IsBlankPage(settings, state) != 0) return 0;
    ++spool.sideCount;
    auto header = BuildPwgHeader(settings);
    (void)current.Write(header.data(), header.size());
    return 0;
}

int16_t EndPage(const JobSettings&, RasterState&) { return 0; }
