// The inspector's command line: zxjobinfo [-o PREFIX] [FILE | -]
#pragma once

#include <optional>
#include <string>

struct InspectOptions {
    std::string input = "-";          // "-" reads standard input
    std::optional<std::string> pngPrefix;
    bool help = false;
};

struct ParsedCommandLine {
    std::optional<InspectOptions> options;  // nothing when the line is wrong
    std::string error;                      // why it is wrong
};

extern const char* const kUsage;

// Reads the arguments (argv[1..argc-1]). Returns the options or the error.
ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);
