// The reading side of a connection, as the ByteSource's read function: it
// waits for bytes (or the connection's stop), holds to the read rate and
// while the printer does not read (the read gate), closes a connection
// idle for too long, acts at marks set at byte counts, and hands every
// byte read to the job file being written, if any.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "read-gate.h"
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
    // `gate`: whether the printer reads; outlives the input.
    SocketInput(int fd, const StopSignal& stop, ReadGate& gate, uint64_t bytesPerSecond, std::chrono::seconds idle);

    // Reads up to `size` bytes into `buffer`; 0 at the end of the input.
    // Throws ReadError when stopped, idle too long, or the socket fails.
    std::size_t Read(uint8_t* buffer, std::size_t size);

    // Bytes read from now on also go to `tap` (null: to nothing).
    void SetTap(ByteTap* tap) { tap_ = tap; }

    // The bytes read so far.
    uint64_t total() const { return total_; }

    // Once `at` bytes have been read, the next Read calls `reached` first
    // (which may throw or wait); no read goes past `at` before. Marks are
    // dropped by ClearMarks.
    void SetMark(uint64_t at, std::function<void()> reached);
    void ClearMarks() { marks_.clear(); }

private:
    struct Mark {
        uint64_t at;
        std::function<void()> reached;
    };

    // Calls the marks reached, and returns how much may be read before the next.
    std::size_t TakeMarks(std::size_t size);

    // Waits until the rate allows more; throws ReadError when stopped.
    void HoldToRate();

    const int fd_;
    const StopSignal& stop_;
    ReadGate& gate_;
    const uint64_t rate_;
    const std::chrono::seconds idle_;
    std::chrono::steady_clock::time_point nextRead_;  // when the rate allows the next read
    ByteTap* tap_ = nullptr;
    uint64_t total_ = 0;
    std::vector<Mark> marks_;
};
