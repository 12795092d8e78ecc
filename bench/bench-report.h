// The benchmark's commands with their samples, and the tables printed from
// them: medians per command, then ratios against the targets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "process-measure.h"

// One measured command on one page kind, with a sample per round.
struct BenchCommand {
    std::string kind;   // "text", "photo" or "white"
    std::string tool;   // "zxfilter", "libcups" or "pipe copy"
    std::string mode;   // "colour", "mono", or "" for the pipe copy
    int copies = 1;
    MeasuredRun run;
    std::vector<double> seconds;   // wall time of each round
    std::vector<long> maxRssKiB;   // peak memory of each round
    uintmax_t outputBytes = 0;     // size of the output, from the warm-up run

    // The name in the tables, e.g. "zxfilter colour x3 uncoll." or "libcups mono".
    std::string Label() const;
};

// The median of `values` (0 when empty).
double Median(std::vector<double> values);

// Prints a line per command: median and fastest time, input MB/s from the
// median, largest peak memory and output size.
void PrintMedians(const std::vector<BenchCommand>& commands, double pageBytes);

// Prints each target ratio (median of the per-round ratios, so that both
// sides of a ratio are taken close together) and the memory limit, each
// with "met" or "MISSED". Returns the number of targets missed.
int PrintTargets(const std::vector<BenchCommand>& commands, double rawPageBytes);
