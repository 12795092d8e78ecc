// Status exchanges on a printer's connection and the replies read from it.
#include "status-session.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zxpjl {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kStopInterval{100};       // how often a wait asks `stop`
constexpr std::size_t kReadChunk = 4096;
// Tested before each read, so one call may pass it by less than a chunk; what is left waits in the
// socket for the next call.
constexpr std::size_t kMaxReadPerCall = 64 * 1024;  // a flooding printer still lets the caller on

bool Stopped(const StopCheck& stop) { return stop && stop(); }

// What is left of `deadline`, at most one stop interval.
milliseconds Slice(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    // A deadline already past gives 0, which makes the poll return at once instead of waiting
    // forever as a negative timeout would.
    return std::clamp(left, milliseconds{0}, kStopInterval);
}

}  // namespace

// The listener is kept by reference and must outlive the session.
StatusSession::StatusSession(int fd, StatusListener& listener)
    : fd_(fd), listener_(listener), lastReply_(Clock::now()) {}

std::string StatusSession::NextToken() {
    // With process id 4242 the third exchange gets "zx-4242-3"; the id keeps apart the echoes of
    // two processes talking to the same printer.
    return "zx-" + std::to_string(::getpid()) + "-" + std::to_string(++serial_);
}

std::string StatusSession::StartExchange(const StatusRequest& request) {
    std::string token = NextToken();
    awaitedToken_ = token;
    echoSeen_ = false;
    // Only queued here; PollOnce sends it. Appending keeps the rest of an earlier exchange in
    // front, so no command is cut in two. The echo of that earlier exchange no longer matches the
    // awaited token.
    unsent_ += BuildExchange(request, token);
    return token;
}

bool StatusSession::Begin(milliseconds wait, const StopCheck& stop, bool pageCount) {
    StatusRequest request;
    request.enableUnsolicited = true;
    request.pageCount = pageCount;
    // Kept apart from the awaited token, so that this echo still opens the job's events when it
    // arrives after the wait ran out or during a later exchange.
    beginToken_ = StartExchange(request);
    return WaitForEcho(beginToken_, wait, stop);
}

bool StatusSession::Query(milliseconds wait, const StopCheck& stop, bool more) {
    StatusRequest request;
    request.pageCount = more;
    request.id = more;
    std::string token = StartExchange(request);
    return WaitForEcho(token, wait, stop);
}

bool StatusSession::Send(const std::string& bytes, milliseconds wait, const StopCheck& stop) {
    unsent_ += bytes;
    return Flush(wait, stop);
}

bool StatusSession::Flush(milliseconds wait, const StopCheck& stop) {
    // At least one try, also with no time to wait.
    const Clock::time_point deadline = Clock::now() + wait;
    while (!unsent_.empty()) {
        if (closed_ || Stopped(stop)) return false;
        if (!PollOnce(Slice(deadline))) return false;
        if (Clock::now() >= deadline) return unsent_.empty();
    }
    return true;
}

bool StatusSession::WaitForEcho(const std::string& token, milliseconds wait, const StopCheck& stop) {
    // At least one round (the exchange goes out if it can), also with no
    // time to wait.
    const Clock::time_point deadline = Clock::now() + wait;
    auto answered = [&] { return echoSeen_ && awaitedToken_ == token; };
    while (!answered()) {
        if (closed_ || Stopped(stop)) return false;
        // The echo may have come in the same round in which the connection closed, so the answer
        // is looked at once more.
        if (!PollOnce(Slice(deadline))) return answered();
        if (Clock::now() >= deadline) return answered();
    }
    return true;
}

// True means only that the connection still stands: a timeout or an interrupted poll also returns
// true, so callers loop and check their own condition and deadline.
bool StatusSession::PollOnce(milliseconds timeout) {
    if (closed_) return false;
    pollfd entry{fd_, POLLIN, 0};
    // Asked for only with bytes to send: an idle socket is nearly always writable, and the poll
    // would then return at once each time.
    if (!unsent_.empty()) entry.events |= POLLOUT;
    int ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
    if (ready < 0) {
        if (errno == EINTR) return true;
        error_ = std::string("waiting for the printer: ") + std::strerror(errno);
        closed_ = true;
        return false;
    }
    if (ready == 0) return true;
    // A hang-up or an error also goes through the read, which takes the replies still buffered and
    // finds the reason for error().
    if (entry.revents & (POLLIN | POLLHUP | POLLERR)) {
        if (!ReadAvailable()) return false;
    }
    if ((entry.revents & POLLOUT) && !unsent_.empty()) {
        // MSG_NOSIGNAL turns a broken connection into an error instead of a SIGPIPE, and
        // MSG_DONTWAIT keeps a blocking socket from stalling here. A partial send removes just the
        // bytes taken; the rest waits for the next round.
        ssize_t sent = ::send(fd_, unsent_.data(), unsent_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            unsent_.erase(0, static_cast<std::size_t>(sent));
        } else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            error_ = std::string("writing to the printer: ") + std::strerror(errno);
            closed_ = true;
            return false;
        }
    }
    if (entry.revents & POLLNVAL) {
        error_ = "the connection to the printer is not open";
        closed_ = true;
        return false;
    }
    return true;
}

bool StatusSession::ReadAvailable() {
    if (closed_) return false;
    char buffer[kReadChunk];
    std::vector<Reply> replies;
    std::size_t total = 0;
    bool open = true;
    while (total < kMaxReadPerCall) {
        ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            total += static_cast<std::size_t>(got);
            parser_.Feed(std::string_view(buffer, static_cast<std::size_t>(got)), replies);
            continue;
        }
        if (got == 0) {
            error_ = "the printer closed the connection";
            open = false;
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            error_ = std::string("reading from the printer: ") + std::strerror(errno);
            open = false;
        }
        break;
    }
    // What came before the end is still the printer's word.
    if (!replies.empty()) lastReply_ = Clock::now();
    for (const Reply& reply : replies) Take(reply);
    if (!open) closed_ = true;
    return open;
}

StatusSession::EndResult StatusSession::WaitJobEnd(milliseconds silence, const StopCheck& stop) {
    // The job's end may have arrived while the job was being sent. It is checked before the closed
    // connection, since a printer may report the end and then hang up.
    bool open = ReadAvailable();
    if (jobEnded_) return EndResult::kEnded;
    if (!open) return EndResult::kClosed;
    StatusRequest request;
    request.config = false;
    // The token is not needed: this wait does not look for the echo, and any reply at all shows
    // that the printer is still talking.
    StartExchange(request);
    // Silence counts from this request; otherwise a long send without replies could use it up
    // before the printer had a chance to answer.
    lastReply_ = Clock::now();
    for (;;) {
        if (jobEnded_) return EndResult::kEnded;
        if (closed_) return EndResult::kClosed;
        if (Stopped(stop)) return EndResult::kStopped;
        // While held, only the job's end, a stop or a lost connection ends the wait. The reply
        // that lifts the condition also renews lastReply_, so the full silence is allowed again
        // from there.
        const bool held = status_.meaning.stopsPrinting || !status_.online;
        const Clock::time_point quiet = lastReply_ + silence;
        if (!held && Clock::now() >= quiet) return EndResult::kSilent;
        if (!PollOnce(held ? kStopInterval : Slice(quiet))) {
            return jobEnded_ ? EndResult::kEnded : EndResult::kClosed;
        }
    }
}

void StatusSession::TakeDeviceStatus(const Reply& reply) {
    PrinterStatus next = status_;
    // A reply without a code keeps the last code and its meaning, and a missing online flag keeps
    // the last one, so a partial reply does not wipe what is known.
    if (reply.code != 0) {
        next.code = reply.code;
        next.meaning = ClassifyCode(reply.code);
        next.display = reply.display;
    } else if (!reply.display.empty()) {
        next.display = reply.display;
    }
    if (reply.online) next.online = *reply.online;
    const bool changed = next.code != status_.code || next.display != status_.display ||
                         next.online != status_.online;
    // Stored before the listener is told, so status() already agrees with what it is given.
    status_ = std::move(next);
    if (changed) listener_.StatusChanged(status_);
}

void StatusSession::Take(const Reply& reply) {
    switch (reply.kind) {
        case Reply::Kind::kUstatusDevice:
        case Reply::Kind::kUstatusTimed:
        case Reply::Kind::kInfoStatus:
            TakeDeviceStatus(reply);
            break;
        case Reply::Kind::kInfoConfig:
            if (reply.toners != status_.toners) {
                status_.toners = reply.toners;
                listener_.StatusChanged(status_);
            }
            break;
        case Reply::Kind::kInfoPagecount:
            // A reply without a number leaves the last known count in place.
            if (reply.number && reply.number != status_.pageCount) {
                status_.pageCount = reply.number;
                listener_.StatusChanged(status_);
            }
            break;
        case Reply::Kind::kInfoId:
            if (!reply.text.empty() && reply.text != status_.id) {
                status_.id = reply.text;
                listener_.StatusChanged(status_);
            }
            break;
        case Reply::Kind::kUstatusPage:
            // Pages before the opening echo are an earlier job's, and those
            // inside another job's START and END that job's.
            if (barrierPassed_ && !jobEnded_ && !foreignJob_ && reply.number) listener_.PagePrinted(*reply.number);
            break;
        case Reply::Kind::kUstatusJob:
            // Events under another name only open or close the span in which pages are not
            // counted; they never end this job. With no name expected, this test is skipped.
            if (jobName_ && reply.jobName != *jobName_) {
                if (reply.jobEvent == "START") foreignJob_ = true;
                if (reply.jobEvent == "END") foreignJob_ = false;
                break;
            }
            // Once the end is taken, a second END changes nothing. The page fields are set before
            // the listener is called, so it can read jobPagesText() from within JobEnded.
            if (barrierPassed_ && !jobEnded_ && reply.jobEvent == "END") {
                jobEnded_ = true;
                jobPages_ = reply.number;
                jobPagesText_ = reply.pagesText;
                listener_.JobEnded(jobPages_);
            }
            break;
        case Reply::Kind::kEcho:
            // Before Begin the token is empty, and without this test an echo with empty text would
            // match it.
            if (!beginToken_.empty() && reply.text == beginToken_) barrierPassed_ = true;
            if (reply.text == awaitedToken_) echoSeen_ = true;
            break;
        case Reply::Kind::kOther:
            break;
    }
}

}  // namespace zxpjl
