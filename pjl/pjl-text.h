// The words of PJL lines: ASCII case, blanks and words, as both sides of a
// PJL conversation (the printer's replies here, a printer's commands in
// the simulator) read them.
#pragma once

#include <string_view>

#include "text-case.h"  // AsciiUpper, EqualNoCase

namespace zxpjl {

// A blank: a space or a tab.
bool IsBlank(char c);
// `text` without blanks (and a carriage return) at its ends.
std::string_view Trim(std::string_view text);
// The first word of `text` after blanks; `text` keeps what follows it.
std::string_view NextWord(std::string_view& text);

}  // namespace zxpjl
