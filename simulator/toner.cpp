/*
 * Reads "unknown" in any letter case as -1, otherwise only digits up to 100.
 */
#include "toner.h"

#include "text.h"

std::optional<int> ParseTonerLevel(std::string_view text) {
    if (EqualNoCase(text, "unknown")) return kTonerUnknown;
    std::optional<uint64_t> level = ParseNumber(text, 100);
    if (!level) return std::nullopt;
    return static_cast<int>(*level);
}
