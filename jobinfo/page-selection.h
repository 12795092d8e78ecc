// A page selection as print tools take it: "1-3,7,10-".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class PageSelection {
public:
    // Every page.
    PageSelection() = default;

    // Reads a comma-separated list of pages "n" and ranges "a-b", "a-" (to
    // the end) and "-b" (from the first page); pages count from 1. Returns
    // nothing, with `error` set, for anything else or a range that runs
    // backwards.
    static std::optional<PageSelection> Parse(std::string_view text, std::string& error);

    // True when page `number` (from 1) is selected.
    bool Contains(uint64_t number) const;

private:
    struct Range {
        uint64_t first;
        uint64_t last;  // inclusive
    };
    std::vector<Range> ranges_;  // empty: every page
};
