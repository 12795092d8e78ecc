// Two renderers of one PDF at once, one of its odd pages and one of its even
// pages, their pages passed on in the document's order (PumpInterleaved),
// so that two processors render: whether a job gets them, and the one run
// of them that both front ends use (the CUPS filter as its pages come, the
// page feeder for a range of counted pages).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string>

#include "interleaved-pump.h"
#include "page-pump.h"
#include "renderer.h"

// Whether two renderers are wanted, as ZXCUPS_RENDERERS asks: "1" never;
// "2" for every PDF of two pages or more, whatever the processors; else
// where the second renderer has a processor of its own
// (SecondRendererHasAProcessor), for kMinPagesForTwoRenderers pages or
// more where the pages are counted first.
struct RendererChoice {
    bool two = false;     // two renderers may be used now
    bool forced = false;  // "2": from two pages on, no count needed
    // The fewest pages of a counted range that get two renderers.
    long fewestPages() const { return forced ? 2 : kMinPagesForTwoRenderers; }
};
RendererChoice ChooseRendererCount();

// Whether the file `path` begins as a PDF does ("%PDF-"): its pages can be
// taken in any order, where PostScript would be read whole by each renderer.
bool BeginsAsPdf(const std::string& path);

// The slots a cancel reads the renderers' process ids from (either may be
// nullptr).
struct RendererSlots {
    std::atomic<pid_t>* odd = nullptr;
    std::atomic<pid_t>* even = nullptr;
};

// What a run of the two renderers came to.
struct [[nodiscard]] RendererPairResult {
    PumpResult pump = PumpResult::Done;
    long pages = 0;  // pages passed on
    // For the user; empty when the pages went through, the document had
    // none, or a cancel stopped them.
    std::string error;
    explicit operator bool() const { return error.empty(); }
};

// Renders `request` (every page, or its range from firstPage to lastPage;
// `page` and `parity` are set here) by a renderer of its odd pages and, once
// that one has started, when `wantEven` (empty: always) says so, one of its
// even pages, passing their pages to `out` in order with `hooks` around each
// page (as PumpInterleaved has them). Renderers whose pages are no longer
// wanted (a cancel, a hook or the reader of `out` gone) are stopped, and
// their end is no failure; the one whose page was bad ends by itself, and
// its failure, if it failed, is the one reported.
RendererPairResult RenderWithTwoRenderers(const RenderRequest& request, int out, const std::atomic<bool>& cancelled,
                                          const PumpHooks& hooks, RendererSlots slots,
                                          const std::function<bool()>& wantEven);
