// Running the filter once for the cancel stress run: input from a file or
// fed slowly through a pipe, SIGTERM at a chosen instant, everything it
// writes collected.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct FilterRun {
    std::string out;
    std::string err;
    int status = -1;  // exit status, -1 when a signal ended it
    int signal = 0;   // the signal that ended it
    int pid = 0;
    std::chrono::microseconds duration{0};     // from start to exit
    std::chrono::microseconds firstOutput{0};  // from start to the first byte on standard output
};

struct FilterLaunch {
    std::string program;                // zxfilter
    std::vector<std::string> args;      // after the program name
    std::vector<std::string> env;       // NAME=value, added to the environment
    std::string pipeInput;              // fed through standard input unless empty
    std::size_t feedChunk = 16384;      // bytes per feed step
    std::chrono::microseconds feedPause{300};  // between feed steps
    std::optional<std::chrono::microseconds> termAfter;  // SIGTERM this long after the start
    bool termAfterOutput = false;       // ... counted from the first byte on standard output instead
};

// Runs the filter to its end. Throws std::runtime_error when it cannot be
// started.
FilterRun RunFilter(const FilterLaunch& launch);
