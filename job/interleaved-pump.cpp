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
                           const PumpHooks& hooks, long& pages, std::string& error) {
    pages = 0;
    for (;;) {
        bool passed = false;
        const long page = pages + 1;
        PumpHooks one;
        one.maxPages = 1;
        one.beforePage = hooks.beforePage;
        one.afterPage = [&](bool sent, std::string& message) {
            passed = true;
            return !hooks.afterPage || hooks.afterPage(sent, message);
        };
        if (hooks.mayDropBlank) one.mayDropBlank = [&](long) { return hooks.mayDropBlank(page); };
        const int source = pages % 2 == 0 ? odd : even;
        if (source < 0) return PumpResult::Done;
        PumpResult result = PumpPages(source, out, width, height, cancelled, one, error);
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
