// One bounded connection attempt to a printer; see printer-connect.h.
#include "printer-connect.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace zxpjl {

namespace {

using Clock = std::chrono::steady_clock;
// Waiting in slices lets `stop` be asked between them; a timeout of 250 ms is therefore noticed at
// about 300.
constexpr int kPollMs = 100;

}  // namespace

UniqueFd ConnectPrinter(const std::string& host, const std::string& port, std::chrono::milliseconds timeout,
                        const std::function<bool()>& stop, std::string& why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (int status = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list); status != 0) {
        why = ::gai_strerror(status);
        return UniqueFd();
    }
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> owner(list, ::freeaddrinfo);
    // Each failed address overwrites this, so the caller sees the last one's reason.
    why = "no address";
    for (addrinfo* at = list; at != nullptr; at = at->ai_next) {
        UniqueFd fd(::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, at->ai_protocol));
        if (!fd) {
            why = std::strerror(errno);
            continue;
        }
        // The socket is non-blocking, so EINPROGRESS is the usual answer and the outcome is
        // awaited below.
        if (::connect(fd.get(), at->ai_addr, at->ai_addrlen) != 0 && errno != EINPROGRESS) {
            why = std::strerror(errno);
            continue;
        }
        int error = 0;
        // The deadline starts anew for each address, so three silent ones take three timeouts;
        // name lookup comes before it and is not covered.
        for (auto deadline = Clock::now() + timeout;;) {
            pollfd ready{fd.get(), POLLOUT, 0};
            if (::poll(&ready, 1, kPollMs) > 0) {
                // Writable means only that the attempt has ended; SO_ERROR tells whether it
                // succeeded.
                socklen_t size = sizeof error;
                ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size);
                break;
            }
            if (stop && stop()) {
                // A cancel gives up the remaining addresses too, unlike a timeout.
                why = "cancelled";
                return UniqueFd();
            }
            if (Clock::now() >= deadline) {
                error = ETIMEDOUT;
                break;
            }
        }
        if (error != 0) {
            why = std::strerror(error);
            continue;
        }
        int on = 1;
        ::setsockopt(fd.get(), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        // Drops the reason left by an earlier address. The descriptor returned is still
        // non-blocking.
        why.clear();
        return fd;
    }
    return UniqueFd();
}

}  // namespace zxpjl
