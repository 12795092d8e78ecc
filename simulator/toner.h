// Toner levels: black, cyan, magenta and yellow, in percent, and how they
// are named on the command line, in the control interface and in INFO CONFIG.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

// 0 to 100, or kTonerUnknown.
using TonerLevels = std::array<int, 4>;
inline constexpr int kTonerUnknown = -1;
// At or below this level (and above 0) the toner is low.
inline constexpr int kTonerLowLevel = 10;

struct TonerName {
    char letter;             // on the command line: K, C, M, Y
    std::string_view word;   // in the control interface
    std::string_view pjl;    // in INFO CONFIG
};

inline constexpr std::array<TonerName, 4> kToners{{
    {'K', "black", "BLACK"},
    {'C', "cyan", "CYAN"},
    {'M', "magenta", "MAGENTA"},
    {'Y', "yellow", "YELLOW"},
}};

// A level as written: "0" to "100", or "unknown". Nothing when it is neither.
std::optional<int> ParseTonerLevel(std::string_view text);
