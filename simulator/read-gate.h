// Whether the printer reads its print connections: the control commands
// `stall` and `resume` stop and resume reading every one of them, and a
// connection may be held for good (--stall-at-byte). A held reader waits
// without reading, so that its sender's bytes pile up in the buffers and
// the sender is held, until reading goes on, the connection stops, or the
// client closes it. Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "stop-signal.h"
#include "unique-handle.h"

class ReadGate {
public:
    // Throws std::system_error when no pipe can be made.
    ReadGate();
    ReadGate(const ReadGate&) = delete;
    ReadGate& operator=(const ReadGate&) = delete;

    // Stops reading every connection, or lets it go on.
    void SetStopped(bool stopped);
    bool stopped() const;

    // Returns at once while reading goes on (and `forEver` is false);
    // otherwise waits until it goes on. Throws ReadError when `stop` is
    // raised or the client closes `fd` (a socket) meanwhile.
    void Hold(int fd, const StopSignal& stop, bool forEver);

    // The readers held now.
    uint64_t held() const { return held_.load(); }

private:
    mutable std::mutex mutex_;
    bool stopped_ = false;
    UniqueFd read_, write_;  // the pipe holds one byte while reading goes on
    std::atomic<uint64_t> held_{0};
};
