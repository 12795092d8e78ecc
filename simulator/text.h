// Small readers of the words that the command line, the control interface
// and PJL lines hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A decimal number of digits only, at most `max`.
std::optional<uint64_t> ParseNumber(std::string_view text, uint64_t max);

// ASCII upper case.
char Upper(char c);
std::string UpperCase(std::string_view text);
bool EqualNoCase(std::string_view a, std::string_view b);

bool IsBlank(char c);
// `text` without blanks (and a carriage return) at its ends.
std::string_view Trim(std::string_view text);
// The first word of `text` after blanks; `text` keeps what follows it.
std::string_view NextWord(std::string_view& text);
