// One run of the inspector: open the job, print its report, write previews.
#pragma once

#include <cstdio>
#include <string>

#include "command-line.h"
#include "job-reader.h"

// Reads the job named by `options` (standard input for "-"), prints its
// report to `out` and writes the PNG previews asked for. Returns the job's
// status and, unless it is well formed, the complete error line without the
// program name (e.g. "cannot open x.job: No such file or directory"). The
// report of a cancelled job is whole, as that of a well-formed one: a
// report that could not be written then gives the error.
JobResult InspectJob(const InspectOptions& options, FILE* out);

// Exit status for a result: 0 well formed, 1 cancelled or malformed, 2
// anything that kept the job from being read or the report from being
// written.
int ExitStatus(JobStatus status);
