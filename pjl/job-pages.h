// The page count a printer reports at a job's end (USTATUS JOB END
// PAGES=), checked before it becomes the job's: a printer's word is outside
// input, and a count that cannot be right must not become the job's
// impressions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zxpjl {

struct PagesVerdict {
    std::optional<long> sides;  // the sides printed, when the count is plausible
    std::string why;            // otherwise why not, naming the value
};

// `pages`: the number the printer reported (nullopt when PAGES= was no
// number of 0 to 999999999), `text`: PAGES= as it came; `sent`: the sides
// the job sent, `reported`: the sides the printer reported printed before
// (its page events). Plausible: a number, at most `sent`, at least
// `reported`.
[[nodiscard]] PagesVerdict CheckJobPages(std::optional<long> pages, std::string_view text, long sent, long reported);

}  // namespace zxpjl
