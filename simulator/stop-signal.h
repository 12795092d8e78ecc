// A one-way signal that threads can poll(2) for next to a socket: once
// raised it stays raised, and its descriptor stays readable.
#pragma once

#include <atomic>
#include <string>

#include "unique-handle.h"

class StopSignal {
public:
    // Throws std::system_error when no pipe can be made.
    StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void Raise();
    bool raised() const { return raised_.load(); }
    // Readable once raised.
    int fd() const { return read_.get(); }

private:
    UniqueFd read_, write_;
    std::atomic<bool> raised_{false};
};

// Waits until `fd` has `events` (POLLIN or POLLOUT), `stop` is raised, or
// `timeoutMs` passes (-1: no limit). Returns the poll revents of `fd`, 0 on
// the time-out, -1 when stopped.
int WaitForSocket(int fd, short events, const StopSignal& stop, int timeoutMs);
