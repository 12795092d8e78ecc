// zxfilter's messages on their way to the scheduler. The scheduler makes a
// filter's INFO: line the queue's message, but zxfilter's INFO: lines tell
// how it made the job ("The printer is ready to print." when it has
// written it), never what the printer does, which the backend reports: they
// go to the log as DEBUG: lines; every other line passes unchanged.
#pragma once

#include <string>
#include <string_view>
#include <thread>

#include "unique-handle.h"

// The line `line` (without its line end) as the scheduler gets it.
std::string SchedulerLineOf(std::string_view line);

// Passes what zxfilter writes to standard error on to this process's
// standard error, line by line, from a thread of its own that SIGTERM is
// never delivered to.
class FilterMessages {
public:
    FilterMessages() = default;
    ~FilterMessages() { Finish(); }
    FilterMessages(const FilterMessages&) = delete;
    FilterMessages& operator=(const FilterMessages&) = delete;

    // Makes the pipe and starts the thread. Returns the descriptor zxfilter
    // gets as standard error (close-on-exec; owned here until
    // WriterHandedOn), or -1 with `error` set.
    int Start(std::string& error);

    // zxfilter has its copy: this process's is closed, so that the thread
    // sees the end when zxfilter ends.
    void WriterHandedOn() { writer_.reset(); }

    // Waits until every line zxfilter wrote has been passed on.
    void Finish();

private:
    UniqueFd writer_;
    std::thread thread_;
};
