// Two renderers' pages in the document's order; see interleaved-pump.h.
#include "interleaved-pump.h"

#include <string_view>

namespace {

// PumpPages numbers the pages of each call from 1: its message names the
// page of the document instead.
void RenumberPage(std::string& error, long page) {
    constexpr std::string_view kFirst = "Page 1 ";
    if (std::string_view(error).starts_with(kFirst)) {
        error = "Page " + std::to_string(page) + " " + error.substr(kFirst.size());
    }
}

}  // namespace

PumpResult PumpInterleaved(int odd, int even, int out, long width, long height, const std::atomic<bool>& cancelled,
                           const std::function<bool(std::string& error)>& beforeFirst, long& pages,
                           std::string& error) {
    pages = 0;
    for (;;) {
        bool passed = false;
        PumpHooks hooks;
        hooks.maxPages = 1;
        hooks.beforePage = [&](std::string& message) { return pages > 0 || !beforeFirst || beforeFirst(message); };
        hooks.afterPage = [&](bool, std::string&) { return passed = true; };
        const int source = pages % 2 == 0 ? odd : even;
        if (source < 0) return PumpResult::Done;
        PumpResult result = PumpPages(source, out, width, height, cancelled, hooks, error);
        if (result != PumpResult::Done) {
            RenumberPage(error, pages + 1);
            return result;
        }
        // The renderer whose turn it was has no page left: the document
        // ends here (a page the other one still had would come out of
        // order; it fails that renderer once its pages are no longer read).
        if (!passed) return PumpResult::Done;
        ++pages;
    }
}
