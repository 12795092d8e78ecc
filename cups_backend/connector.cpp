// Non-blocking connects bounded by poll, retried with backoff.
#include "connector.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "stop-flag.h"

namespace zxsocket {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kSlice{100};  // how often a wait looks at the stop flag

milliseconds Left(Clock::time_point deadline) {
    return std::max(milliseconds{0}, std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
}

// Connects `fd` to `address`, waiting until `deadline` at most.
bool ConnectAddress(int fd, const addrinfo& address, Clock::time_point deadline, std::string& error) {
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return true;
    if (errno != EINPROGRESS && errno != EINTR) {
        error = std::strerror(errno);
        return false;
    }
    for (;;) {
        if (StopRequested()) {
            error = "stopped";
            return false;
        }
        milliseconds left = Left(deadline);
        if (left.count() == 0) {
            error = "no answer in time";
            return false;
        }
        pollfd entry{fd, POLLOUT, 0};
        int ready = ::poll(&entry, 1, static_cast<int>(std::min(left, kSlice).count()));
        if (ready < 0 && errno != EINTR) {
            error = std::strerror(errno);
            return false;
        }
        if (ready > 0) break;
    }
    int failure = 0;
    socklen_t size = sizeof failure;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) != 0) failure = errno;
    if (failure != 0) {
        error = std::strerror(failure);
        return false;
    }
    return true;
}

}  // namespace

UniqueFd ConnectOnce(const DeviceUri& uri, milliseconds timeout, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(uri.port);
    int status = ::getaddrinfo(uri.host.c_str(), port.c_str(), &hints, &found);
    if (status != 0) {
        error = std::string("cannot find the address of ") + uri.host + ": " + ::gai_strerror(status);
        return {};
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    error = "no address";
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        UniqueFd fd(::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                             address->ai_protocol));
        if (!fd) {
            error = std::strerror(errno);
            continue;
        }
        if (ConnectAddress(fd.get(), *address, Clock::now() + timeout, error)) return fd;
        if (StopRequested()) break;
    }
    return {};
}

UniqueFd ConnectWithRetries(const DeviceUri& uri, const RetryPlan& plan, const RetryReport& report,
                            std::string& error) {
    const Clock::time_point giveUp = Clock::now() + plan.giveUpAfter;
    milliseconds pause = plan.firstPause;
    for (;;) {
        milliseconds tryTime = std::clamp(Left(giveUp), milliseconds{1}, plan.tryTimeout);
        UniqueFd fd = ConnectOnce(uri, tryTime, error);
        if (fd || StopRequested()) return fd;
        milliseconds left = Left(giveUp);
        if (left.count() == 0) return {};
        milliseconds wait = std::min(pause, left);
        report(error, wait);
        const Clock::time_point resume = Clock::now() + wait;
        while (!StopRequested() && Left(resume).count() > 0) {
            ::poll(nullptr, 0, static_cast<int>(std::min(Left(resume), kSlice).count()));
        }
        if (StopRequested()) return {};
        pause = std::min(pause * 2, plan.longestPause);
    }
}

}  // namespace zxsocket
