// Connecting to a printer; see socket-connect.h.
#include "socket-connect.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <cups/cups.h>

namespace {

using Clock = std::chrono::steady_clock;
// The longest one wait lasts before stop and the deadline are looked at again. A timeout of 250 ms
// therefore ends at about 300 ms, after the third wait.
constexpr int kPollMs = 100;

}  // namespace

SocketAddress SocketUriAddress(const std::string& uri, std::string& error) {
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    // Statuses above OK are only warnings, such as a URI without a resource path, and pass; the
    // separate host test catches a URI that parses but names no host.
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user, host,
                        sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK ||
        host[0] == '\0') {
        error = "The device URI " + uri + " names no printer";
        return {};
    }
    return {host, std::to_string(port > 0 ? port : 9100)};
}

UniqueFd ConnectSocket(const SocketAddress& address, std::chrono::milliseconds timeout,
                       const std::function<bool()>& stop, std::string& why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (int status = ::getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &list); status != 0) {
        why = ::gai_strerror(status);
        return UniqueFd();
    }
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> owner(list, ::freeaddrinfo);
    // Each address that fails overwrites this, so the caller gets the reason of the last one
    // tried.
    why = "no address";
    for (addrinfo* at = list; at != nullptr; at = at->ai_next) {
        UniqueFd fd(::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, at->ai_protocol));
        if (!fd) {
            why = std::strerror(errno);
            continue;
        }
        // On a non-blocking socket EINPROGRESS means the connection is still being made; its
        // outcome is read below.
        if (::connect(fd.get(), at->ai_addr, at->ai_addrlen) != 0 && errno != EINPROGRESS) {
            why = std::strerror(errno);
            continue;
        }
        int error = 0;
        // The deadline starts anew for each address: two silent addresses with a timeout of 5 s
        // can take 10 s.
        for (auto deadline = Clock::now() + timeout;;) {
            pollfd ready{fd.get(), POLLOUT, 0};
            // A refused connection also wakes poll, so only SO_ERROR tells success from failure.
            if (::poll(&ready, 1, kPollMs) > 0) {
                socklen_t size = sizeof error;
                ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size);
                break;
            }
            // Returns instead of continuing, so that a cancelled attempt tries no further address.
            if (stop && stop()) {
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
        why.clear();
        return fd;
    }
    return UniqueFd();
}
