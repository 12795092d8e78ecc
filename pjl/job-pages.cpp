// A printer's page count of a job, checked; see job-pages.h.
#include "job-pages.h"

namespace zxpjl {

PagesVerdict CheckJobPages(std::optional<long> pages, std::string_view text, long sent, long reported) {
    const std::string value = "PAGES=" + std::string(text.empty() ? "(nothing)" : text);
    if (!pages) return {std::nullopt, value + " is not a page count"};
    if (*pages > sent) return {std::nullopt, value + " is more than the " + std::to_string(sent) + " sides sent"};
    if (*pages < reported) {
        return {std::nullopt, value + " is fewer than the " + std::to_string(reported) + " sides it reported printed"};
    }
    return {pages, {}};
}

}  // namespace zxpjl
