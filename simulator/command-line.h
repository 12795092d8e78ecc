// The simulator's command line: what it listens on, the state it starts
// in, the faults it plays and where its jobs and log go.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "toner.h"

// An address and port to listen on; port 0 lets the system pick one.
struct Endpoint {
    std::string host;  // numeric IPv4 or IPv6 address
    uint16_t port = 0;
};

struct Options {
    Endpoint listen{"127.0.0.1", 9100};
    std::optional<Endpoint> control;
    std::string readyFile;  // "" when none
    std::string outputDir;  // "" when jobs are not kept
    std::string model = "xy100";
    std::string logFile;  // "" for standard error
    bool paperOut = false;
    bool doorOpen = false;
    bool offline = false;
    bool noTonerReport = false;
    bool noStatus = false;
    uint64_t paperOutAtPage = 0;  // 0: never
    std::string paperOutForJob;   // the job name whose first page finds the tray empty; "": none
    uint64_t jamAtPage = 0;
    uint64_t dropAtPage = 0;
    uint64_t dropAtByte = 0;    // counted from a job's first byte; 0: never
    uint64_t dropTimes = 1;     // the jobs the drop options drop
    uint64_t stallAtByte = 0;   // 0: never
    uint64_t foreignJobEndAtPage = 0;
    std::string jobEndPages;    // "": the true count
    TonerLevels toner{100, 100, 100, 100};
    uint64_t readRate = 0;       // bytes a second; 0: as fast as they come
    uint32_t pageTimeMs = 0;
    uint32_t idleTimeoutSec = 300;  // 0: a connection may stay idle for ever
    uint32_t maxConnections = 1;  // print connections served at once; others wait their turn
};

// The outcome of reading the command line: options, a request for the
// usage, or what is wrong with it.
struct CommandLine {
    Options options;
    bool help = false;
    std::string error;  // "" when the command line is good
};

[[nodiscard]] CommandLine ParseCommandLine(int argc, const char* const* argv);

// The usage text, one option a line.
extern const char* const kUsage;
