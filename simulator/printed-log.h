// The printed-sides record, DIR/printed.log: one line for each side as it
// prints, across every job, whole or cut:
//   job=<n> page=<p> size=<width>x<height> checksum=<16 hex digits> name="<job name>"
// <n> is the simulator's number of the job (as its log names it), <p> the
// side's number within the job, the checksum that of side-checksum.h, and
// the name as the job's USTATUS replies carry it (no quotes). Each line is
// written in one piece when its side has printed, before the page counts.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "unique-handle.h"

struct PrintedSide {
    uint64_t job = 0;
    uint64_t page = 0;
    uint32_t width = 0, height = 0;
    std::string checksum;
    std::string name;
};

class PrintedLog {
public:
    static constexpr std::string_view kFileName = "printed.log";

    PrintedLog() = default;
    PrintedLog(const PrintedLog&) = delete;
    PrintedLog& operator=(const PrintedLog&) = delete;

    // Starts DIR/printed.log empty (never through a symbolic link).
    // Returns why it cannot, or "".
    [[nodiscard]] std::string Open(const std::string& dir);

    // Appends the side's line; returns why it could not, or "".
    [[nodiscard]] std::string Record(const PrintedSide& side);

private:
    std::mutex mutex_;
    UniqueFd fd_;
};

// The line of `side`, with its line feed.
std::string PrintedLine(const PrintedSide& side);
