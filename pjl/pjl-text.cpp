/*
 * Cuts PJL lines into trimmed pieces and words without copying: the views returned point into the
 * caller's text, which must outlive them.
 */
#include "pjl-text.h"

#include <algorithm>

namespace zxpjl {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

std::string_view NextWord(std::string_view& text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    // Only blanks end a word, so "TONER=5 x" gives "TONER=5".
    std::size_t end = 0;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    std::string_view word = text.substr(0, end);
    text.remove_prefix(end);
    return word;
}

}  // namespace zxpjl
