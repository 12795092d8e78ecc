// The parts of PAPPL's command line the program reads before PAPPL does.
#pragma once

#include <string_view>

// PAPPL's single-letter options that take the next argument as their value.
inline constexpr std::string_view kOptionsWithValue = "dhjmnotuv";

// The sub-command of the command line: its first argument that is neither
// an option nor an option's value; "" when there is none.
std::string_view SubCommand(int argc, char* argv[]);
