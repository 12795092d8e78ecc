/*
 * Turns the text of a page selection into a list of inclusive ranges and tests page numbers
 * against it. Parse cuts the text at commas and stores each item as a range, a single page being a
 * range of one. Contains looks through the ranges in turn, so they may overlap and stand in any
 * order.
 */
#include "page-selection.h"

#include <charconv>
#include <limits>

namespace {

constexpr uint64_t kLastPage = std::numeric_limits<uint64_t>::max();

// A page number: decimal digits only, 1 or more.
std::optional<uint64_t> PageNumber(std::string_view text) {
    uint64_t number = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars takes no sign or leading blank and reports overflow; the end test refuses
    // trailing text, such as the "-3" in "1-2-3".
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || number == 0) return std::nullopt;
    return number;
}

}  // namespace

std::optional<PageSelection> PageSelection::Parse(std::string_view text, std::string& error) {
    PageSelection selection;
    std::string_view rest = text;
    for (;;) {
        std::size_t comma = rest.find(',');
        // Without a comma, npos makes this the whole rest. An empty item, as in "1,,3" or after a
        // final comma, is refused by PageNumber.
        std::string_view item = rest.substr(0, comma);
        std::size_t dash = item.find('-');
        std::optional<uint64_t> first, last;
        if (dash == std::string_view::npos) {
            first = last = PageNumber(item);
        } else {
            std::string_view from = item.substr(0, dash), to = item.substr(dash + 1);
            first = from.empty() ? std::optional<uint64_t>(1) : PageNumber(from);
            last = to.empty() ? std::optional<uint64_t>(kLastPage) : PageNumber(to);
            // A lone "-" would otherwise select every page.
            if (from.empty() && to.empty()) first.reset();
        }
        if (!first || !last) {
            error = "bad page selection \"" + std::string(text) + "\" (pages are numbers from 1, as in 1-3,7,10-)";
            return std::nullopt;
        }
        if (*first > *last) {
            error = "bad page selection \"" + std::string(text) + "\": the range " + std::string(item) +
                    " runs backwards";
            return std::nullopt;
        }
        selection.ranges_.push_back({*first, *last});
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return selection;
}

bool PageSelection::Contains(uint64_t number) const {
    // Parse stores at least one range, so this is the default selection.
    if (ranges_.empty()) return true;
    for (const Range& range : ranges_) {
        if (number >= range.first && number <= range.last) return true;
    }
    return false;
}
