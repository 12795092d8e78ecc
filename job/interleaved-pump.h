// Two renderers of one document at once, one of its odd pages and one of
// its even pages, so that both processors render: their pages are passed
// on in the document's order (1 from the odd one, 2 from the even one, ...),
// each checked as PumpPages checks it and moved by splice.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "page-pump.h"

// The fewest pages of a PDF for which the renderer of the even pages is
// started: for two or three pages the second renderer's start and its
// reading of the whole document cost more than it gains (bench/README.md
// has the figures for a few pages).
inline constexpr long kMinPagesForTwoRenderers = 4;

// Passes the pages of `odd` and `even` to `out` in turn until the one
// whose turn it is has no page left (`even` may be -1: none), with `hooks`
// around each page as PumpPages has them (pages numbered from 1 in the
// order passed on; maxPages is not used). `pages` counts the pages passed
// on.
[[nodiscard]] PumpResult PumpInterleaved(int odd, int even, int out, long width, long height,
                                         const std::atomic<bool>& cancelled, const PumpHooks& hooks, long& pages,
                                         std::string& error);
