// Small readers of the words that the command line, the control interface
// and PJL lines hold. The words of PJL lines are read as the PJL library
// reads a printer's replies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pjl-text.h"

// A decimal number of digits only, at most `max`.
std::optional<uint64_t> ParseNumber(std::string_view text, uint64_t max);

// ASCII upper case (AsciiUpper, EqualNoCase: pjl-text.h).
std::string UpperCase(std::string_view text);

using zxpjl::IsBlank;
using zxpjl::NextWord;
using zxpjl::Trim;
