// Reading one request (see request-read.h).
#include "request-read.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <string>

// Gathers a client's bytes until ParseAuthRequest, given all of them after each piece, finds a
// whole or a bad request, or until time runs out. The loop is left by break, not return, so that
// the fills at the end run for each outcome.
ReadOutcome ReadRequest(int fd, AuthRequest& request) {
    using Clock = std::chrono::steady_clock;
    // Fixed once: after 3000 ms of trickled bytes, poll gets the remaining 2000, not a new 5000.
    const Clock::time_point deadline = Clock::now() + kRequestTimeout;
    std::string bytes;
    // One byte more than a request, to tell a long one.
    char buffer[kMaxAuthRequest + 1];
    ReadOutcome outcome = ReadOutcome::Ended;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            outcome = ReadOutcome::TimedOut;
            break;
        }
        pollfd wait{fd, POLLIN, 0};
        const int ready = poll(&wait, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        if (ready == 0) {
            outcome = ReadOutcome::TimedOut;
            break;
        }
        // Stays at least 1, since more than 770 bytes parse as Bad; with no room recv would return
        // 0, like a closed connection.
        const std::size_t room = sizeof buffer - bytes.size();
        const ssize_t got = recv(fd, buffer, room, MSG_DONTWAIT);
        // poll can report data that is then not there, so the wait starts again.
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
        const AuthParse parsed = ParseAuthRequest(bytes, request);
        if (parsed == AuthParse::Complete) {
            outcome = ReadOutcome::Complete;
            break;
        }
        if (parsed == AuthParse::Bad) {
            outcome = ReadOutcome::TooLong;
            break;
        }
    }
    std::fill(bytes.begin(), bytes.end(), '\0');
    std::fill(std::begin(buffer), std::end(buffer), '\0');
    return outcome;
}
