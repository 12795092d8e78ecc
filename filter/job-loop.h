// The job and page loop: pages from the input, one pass per copy, the
// handlers through the function table, cancellation by SIGTERM.
#pragma once

#include <cstdint>
#include <string>

#include "job-settings.h"
#include "raster-state.h"

// Runs the whole job. Returns 0 once a job was written (also after a failed
// pass or a cancel), 1 when the input held no page or the job could not be
// set up.
[[nodiscard]] int16_t RunJob(const JobSettings& settings);

// Fills the handler slots. Returns 0, or 1 when this printer family has no
// handlers.
[[nodiscard]] int SetFunctionTable(FunctionTable& table, int family = PrinterFamily);

// Creates a replay file "<TMPDIR or /tmp>/<seconds><microseconds>" in hex,
// exclusively with mode 0600, and stores its name in `path`. Returns the
// descriptor or -1.
[[nodiscard]] int CreateTempFile(std::string& path);
