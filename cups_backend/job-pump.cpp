/*
 * Moves the job from its input through the JobSender to the printer in one loop, with the
 * printer's replies read into the status session on the way. Each round asks the sender what may
 * go out, looks for an end or a cancel, and then polls the socket and, when nothing waits to be
 * sent, the input. The sender keeps the position in the job, so a later call over a new connection
 * can go on from there. Every exit is a PumpOutcome that says why the loop ended.
 */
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

PumpOutcome PumpJob(int input, int printer, zxpjl::StatusSession& session, JobSender& sender, CancelMode mode,
                    std::chrono::milliseconds stallLimit, const CancelSeen& cancelSeen) {
    using Clock = std::chrono::steady_clock;
    PumpOutcome outcome;
    std::vector<char> buffer(kBufferBytes);
    Clock::time_point lastTaken = Clock::now();  // when the printer last took bytes, or bytes came to send
    for (;;) {
        std::string_view pending = sender.Pending();
        // Pending returns nothing when kept bytes cannot be read again, so the error must be
        // looked at before an empty result is taken for the end or for a need of input.
        if (!sender.error().empty()) {
            outcome.result = PumpResult::kInputFailed;
            outcome.error = sender.error();
            return outcome;
        }
        if (pending.empty() && sender.done()) return outcome;
        // Done once for a cancel. The stall clock starts anew, so a printer that was out of paper
        // for minutes before the cancel still gets the full stallLimit after it.
        if (StopRequested() && !outcome.cancelled) {
            outcome.cancelled = true;
            lastTaken = Clock::now();
            if (cancelSeen) cancelSeen();
        }
        if (outcome.cancelled) {
            // A job file stops at once; the filter's output goes on to the
            // end it writes, while the printer still takes it.
            const bool stalled = !pending.empty() && Clock::now() - lastTaken >= stallLimit;
            if (mode == CancelMode::kStopAtOnce || stalled) {
                outcome.result = PumpResult::kStopped;
                outcome.stalled = stalled;
                return outcome;
            }
        }
        // poll skips an entry whose descriptor is -1, so the input is watched only when it is set
        // below.
        pollfd fds[2] = {{printer, POLLIN, 0}, {-1, POLLIN, 0}};
        // Input is read only when nothing is pending: Take replaces the sender's window, which
        // `pending` points into. It also keeps the backend from reading far ahead of a printer
        // that has stopped.
        if (!pending.empty()) fds[0].events |= POLLOUT;
        else if (!sender.inputEnded()) fds[1].fd = input;
        // The timeout bounds how late a stop request is seen if its signal comes just before the
        // poll.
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
        if ((fds[0].revents & POLLOUT) && !pending.empty()) {
            // MSG_NOSIGNAL turns a closed connection into an error here instead of a SIGPIPE that
            // could end the process. The send may take only part of `pending`; the rest comes back
            // from the next Pending.
            ssize_t sent = ::send(printer, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                sender.Sent(static_cast<std::size_t>(sent));
                outcome.bytesSent += static_cast<std::uint64_t>(sent);
                lastTaken = Clock::now();
            } else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                outcome.result = PumpResult::kPrinterClosed;
                outcome.error = std::string("writing to the printer: ") + std::strerror(errno);
                return outcome;
            }
        }
        // A pipe whose writer has closed may show POLLHUP without POLLIN; the read then returns 0,
        // which ends the input.
        if (fds[1].fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t got = ::read(input, buffer.data(), buffer.size());
            if (got > 0) {
                sender.Take(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
                lastTaken = Clock::now();  // the printer's wait for these bytes starts now
            } else if (got == 0) {
                sender.EndInput();
            } else if (errno != EINTR && errno != EAGAIN) {
                outcome.result = PumpResult::kInputFailed;
                outcome.error = std::string("reading the job: ") + std::strerror(errno);
                return outcome;
            }
        }
    }
}

}  // namespace zxsocket
