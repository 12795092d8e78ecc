#include "job-pump.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "stop-flag.h"

namespace zxsocket {

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;
constexpr int kSliceMs = 100;  // how often the stop flag is looked at

}  // namespace

PumpOutcome PumpJob(int input, int printer, zxpjl::StatusSession& session, CancelMode mode,
                    std::chrono::milliseconds stallLimit, const CancelSeen& cancelSeen) {
    using Clock = std::chrono::steady_clock;
    PumpOutcome outcome;
    std::vector<char> buffer(kBufferBytes);
    std::size_t begin = 0, end = 0;  // the bytes read and not sent yet
    bool inputEnded = false;
    Clock::time_point lastTaken;  // when the printer last took bytes, or bytes came to send
    while (!(inputEnded && begin == end)) {
        if (StopRequested() && !outcome.cancelled) {
            outcome.cancelled = true;
            lastTaken = Clock::now();
            if (cancelSeen) cancelSeen();
        }
        if (outcome.cancelled) {
            // A job file stops at once; the filter's output goes on to the
            // end it writes, while the printer still takes it.
            const bool stalled = begin != end && Clock::now() - lastTaken >= stallLimit;
            if (mode == CancelMode::kStopAtOnce || stalled) {
                outcome.result = PumpResult::kStopped;
                outcome.stalled = stalled;
                return outcome;
            }
        }
        pollfd fds[2] = {{printer, POLLIN, 0}, {-1, POLLIN, 0}};
        if (begin != end) fds[0].events |= POLLOUT;
        else if (!inputEnded) fds[1].fd = input;
        if (::poll(fds, 2, kSliceMs) < 0) {
            if (errno == EINTR) continue;
            outcome.result = PumpResult::kPrinterClosed;
            outcome.error = std::string("poll: ") + std::strerror(errno);
            return outcome;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            if (!session.ReadAvailable()) {
                outcome.result = PumpResult::kPrinterClosed;
                outcome.error = session.error();
                return outcome;
            }
        }
        if ((fds[0].revents & POLLOUT) && begin != end) {
            ssize_t sent = ::send(printer, buffer.data() + begin, end - begin, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                begin += static_cast<std::size_t>(sent);
                outcome.bytesSent += static_cast<std::uint64_t>(sent);
                lastTaken = Clock::now();
            } else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                outcome.result = PumpResult::kPrinterClosed;
                outcome.error = std::string("writing to the printer: ") + std::strerror(errno);
                return outcome;
            }
        }
        if (fds[1].fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t got = ::read(input, buffer.data(), buffer.size());
            if (got > 0) {
                begin = 0;
                end = static_cast<std::size_t>(got);
                lastTaken = Clock::now();  // the printer's wait for these bytes starts now
            } else if (got == 0) {
                inputEnded = true;
            } else if (errno != EINTR && errno != EAGAIN) {
                outcome.result = PumpResult::kInputFailed;
                outcome.error = std::string("reading the job: ") + std::strerror(errno);
                return outcome;
            }
        }
    }
    return outcome;
}

}  // namespace zxsocket
