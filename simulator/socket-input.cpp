/*
 * Feeds a connection's reader from a non-blocking socket. Each Read passes the rate hold, the
 * marks and the gate before it polls and receives; the total_ and nextRead_ it then updates steer
 * the next call. Stop, idle time-out and socket failure all leave as ReadError, which keeps 0 for
 * the end of input.
 */
#include "socket-input.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "byte-source.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads under a rate limit come in pieces of a tenth of a second's worth.
constexpr uint64_t kRatePieces = 10;

}  // namespace

SocketInput::SocketInput(int fd, const StopSignal& stop, ReadGate& gate, uint64_t bytesPerSecond,
                         std::chrono::seconds idle)
    : fd_(fd), stop_(stop), gate_(gate), rate_(bytesPerSecond), idle_(idle), nextRead_(Clock::now()) {}

void SocketInput::SetMark(uint64_t at, std::function<void()> reached) {
    marks_.push_back({at, std::move(reached)});
}

std::size_t SocketInput::TakeMarks(std::size_t size) {
    for (auto it = marks_.begin(); it != marks_.end();) {
        if (it->at > total_) {
            // Shortens the read to end exactly at the nearest mark: with 90 bytes read, a mark at
            // 100 cuts a size of 50 to 10.
            size = static_cast<std::size_t>(std::min<uint64_t>(size, it->at - total_));
            ++it;
            continue;
        }
        // Removed before it runs, so that a callback that throws is not called again by the next
        // Read.
        std::function<void()> reached = std::move(it->reached);
        it = marks_.erase(it);
        reached();
    }
    return size;
}

void SocketInput::HoldToRate() {
    for (;;) {
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextRead_ - Clock::now());
        if (wait.count() <= 0) return;
        if (stop_.raised()) throw ReadError("stopped");
        // Only the stop can end this wait early.
        if (WaitForSocket(stop_.fd(), POLLIN, stop_, static_cast<int>(wait.count()) + 1) < 0) {
            throw ReadError("stopped");
        }
    }
}

std::size_t SocketInput::Read(uint8_t* buffer, std::size_t size) {
    if (rate_ > 0) {
        HoldToRate();
        // At least 1 byte: a rate below 10 would otherwise give size 0, and recv's 0 would look
        // like the end of input.
        size = static_cast<std::size_t>(std::min<uint64_t>(size, std::max<uint64_t>(1, rate_ / kRatePieces)));
    }
    size = TakeMarks(size);
    for (;;) {
        // Not counted as idle: it is the printer that does not read.
        gate_.Hold(fd_, stop_, false);
        const int timeoutMs = idle_.count() > 0 ? static_cast<int>(idle_.count() * 1000) : -1;
        const int ready = WaitForSocket(fd_, POLLIN, stop_, timeoutMs);
        if (ready < 0) throw ReadError("stopped");
        if (ready == 0) throw ReadError("nothing received for " + std::to_string(idle_.count()) + " s");
        ssize_t got = ::recv(fd_, buffer, size, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (got < 0) throw ReadError(std::strerror(errno));
        const std::size_t count = static_cast<std::size_t>(got);
        total_ += count;
        if (rate_ > 0) {
            // At 1000 bytes per second, 100 bytes received put the next read 0.1 s later. Counting
            // from now at the earliest keeps a quiet spell from earning a burst.
            nextRead_ = std::max(nextRead_, Clock::now()) +
                        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                            static_cast<double>(count) / static_cast<double>(rate_)));
        }
        if (tap_ != nullptr && count > 0) tap_->Take(buffer, count);
        return count;
    }
}
