// The reading side of a connection, as the ByteSource's read function: it
// waits for bytes (or the connection's stop), holds to the read rate,
// closes a connection idle for too long, and hands every byte read to the
// job file being written, if any.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "stop-signal.h"

// Where the bytes read go besides the reader (the job file).
class ByteTap {
public:
    virtual ~ByteTap() = default;
    // Throws OutputError when they cannot be kept.
    virtual void Take(const uint8_t* bytes, std::size_t size) = 0;
};

class SocketInput {
public:
    // `fd`: a non-blocking socket, not owned. `bytesPerSecond` 0: no limit.
    // `idle` 0: no limit.
    SocketInput(int fd, const StopSignal& stop, uint64_t bytesPerSecond, std::chrono::seconds idle);

    // Reads up to `size` bytes into `buffer`; 0 at the end of the input.
    // Throws ReadError when stopped, idle too long, or the socket fails.
    std::size_t Read(uint8_t* buffer, std::size_t size);

    // Bytes read from now on also go to `tap` (null: to nothing).
    void SetTap(ByteTap* tap) { tap_ = tap; }

private:
    // Waits until the rate allows more; throws ReadError when stopped.
    void HoldToRate();

    const int fd_;
    const StopSignal& stop_;
    const uint64_t rate_;
    const std::chrono::seconds idle_;
    std::chrono::steady_clock::time_point nextRead_;  // when the rate allows the next read
    ByteTap* tap_ = nullptr;
};
