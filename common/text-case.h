// ASCII case: the comparison of keywords, PJL words and option values
// whatever their case, the same in every locale.
#pragma once

#include <string_view>

// ASCII upper case of `c`; every other byte as it is.
constexpr char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether `a` and `b` are the same but for ASCII case.
constexpr bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    }
    return true;
}
