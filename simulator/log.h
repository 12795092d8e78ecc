// The simulator's log: whole lines from any thread, to standard error or to
// a file opened for appending.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "unique-handle.h"

class Log {
public:
    // Logs to standard error.
    Log() = default;
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // Logs to `path` from now on (created with mode 0644 when missing).
    // Returns the reason when it cannot be opened, or "".
    [[nodiscard]] std::string OpenFile(const std::string& path);

    // Writes "zxprinter-sim: <line>\n" in one piece.
    void Line(std::string_view line);

private:
    std::mutex mutex_;
    UniqueFd file_;
};
