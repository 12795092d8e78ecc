// What every print connection is set to from the command line: how it
// answers, how fast it reads and prints, and the faults its jobs meet.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

struct ConnectionSettings {
    std::string model;
    bool noStatus = false;
    bool tonerReport = true;
    uint64_t readRate = 0;
    std::chrono::seconds idle{0};
    std::chrono::milliseconds pageTime{0};
    uint64_t foreignJobEndAtPage = 0;  // 0: never
    std::string jobEndPages;           // the END events' PAGES= value; "": the pages printed
    uint64_t dropAtByte = 0;           // counted from a job's first byte; 0: never
    uint64_t stallAtByte = 0;          // likewise
};
