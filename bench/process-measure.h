// Runs a command line (a single program or a pipeline) and measures its wall
// time and peak memory.
#pragma once

#include <string>
#include <vector>

// One run: the stages of a pipeline, each an argument vector (the first
// argument is looked up in PATH), the environment, and where standard
// input, output and error go (an empty path keeps the caller's stream).
// Standard error of every stage goes to the same file.
struct MeasuredRun {
    std::vector<std::vector<std::string>> stages;
    std::vector<std::string> environment;  // "NAME=value" entries
    std::string inputPath = "/dev/null";
    std::string outputPath = "/dev/null";
    std::string errorPath = "/dev/null";
};

struct Measurement {
    bool ok = false;          // every stage started and exited with status 0
    std::string failure;      // what went wrong when not ok
    double seconds = 0;       // wall time from the first start to the last exit
    long maxRssKiB = 0;       // the largest peak resident set of any stage
};

// Starts every stage, waits for all of them and returns the measurement.
Measurement RunMeasured(const MeasuredRun& run);
