// The filter's command line: -pi <paper info file>, -rc <rc file>, and an
// optional input file of PPM pages.
#pragma once

#include <memory>

#include "job-settings.h"
#include "page-input.h"

// Reads the arguments into `settings`; opens the input file (owned by
// `input`) or takes standard input. Returns 0, 1 (input file cannot be
// opened) or 2 (bad arguments), the error already reported.
[[nodiscard]] int ParseCommandLine(int argc, char** argv, JobSettings& settings,
                                   std::unique_ptr<PageInput>& input);
