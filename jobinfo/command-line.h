// The inspector's command line:
// zxjobinfo [-o PREFIX [-p PAGES] [-s WIDTH]] [-b long|short] [FILE | -]
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "job-report.h"
#include "page-selection.h"

struct InspectOptions {
    std::string input = "-";          // "-" reads standard input
    std::optional<std::string> pngPrefix;
    PageSelection previewPages;       // pages that get a preview (-p)
    uint32_t previewWidth = 0;        // widest preview in pixels, 0: page size (-s)
    Binding binding = Binding::kUnknown;
    bool help = false;
};

struct ParsedCommandLine {
    std::optional<InspectOptions> options;  // nothing when the line is wrong
    std::string error;                      // why it is wrong
};

extern const char* const kUsage;

// Reads the arguments (argv[1..argc-1]). Returns the options or the error.
ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);
