/*
 * Turns numeric endpoints into bound sockets, and socket addresses back into text. BindSocket gets
 * the address from SocketAddress, then makes the socket, sets its options, binds and, when asked,
 * listens; the first step that fails fills the error, and the handle closes the socket. LocalPort
 * asks the system which port a socket got, which matters when port 0 was asked for. No host name
 * is looked up.
 */
#include "net.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

namespace {

// Clients that may wait in the print port's backlog for their turn (a
// printer serves one at a time); past it the system holds back further
// connection attempts.
constexpr int kBacklog = 128;

// The socket address of `endpoint`; its length, 0 when the address is bad.
socklen_t SocketAddress(const Endpoint& endpoint, sockaddr_storage& out) {
    // Zeroing also sets the IPv6 flow information and scope to 0, which nothing below fills in.
    std::memset(&out, 0, sizeof out);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
    if (::inet_pton(AF_INET, endpoint.host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(endpoint.port);
        return sizeof(sockaddr_in);
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
    if (::inet_pton(AF_INET6, endpoint.host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(endpoint.port);
        return sizeof(sockaddr_in6);
    }
    return 0;
}

}  // namespace

UniqueFd BindSocket(const Endpoint& endpoint, bool listen, int receiveBuffer, std::string& error) {
    sockaddr_storage address;
    socklen_t length = SocketAddress(endpoint, address);
    if (length == 0) {
        error = endpoint.host + ": not a numeric address";
        return UniqueFd();
    }
    // Non-blocking so that accept on a listener returns at once when the client has gone since
    // poll reported it.
    UniqueFd fd(::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const std::string where = endpoint.host + ":" + std::to_string(endpoint.port);
    auto fail = [&](const char* what) {
        error = std::string(what) + " " + where + ": " + std::strerror(errno);
        return UniqueFd();
    };
    if (!fd) return fail("cannot make a socket for");
    const int on = 1;
    // Set before bind, which checks it: without it the holding socket and the listener could not
    // share a port.
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return fail("cannot set the options of");
    // Accepted connections take the listener's receive buffer.
    if (receiveBuffer > 0 &&
        ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer) != 0) {
        return fail("cannot set the receive buffer of");
    }
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) return fail("cannot bind");
    if (listen && ::listen(fd.get(), kBacklog) != 0) return fail("cannot listen on");
    return fd;
}

uint16_t LocalPort(int fd) {
    sockaddr_storage address;
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return 0;
}

std::string AddressText(const sockaddr_storage& address) {
    // Room for the longest IPv6 text with its terminator, so IPv4 fits too.
    char text[INET6_ADDRSTRLEN] = "?";
    uint16_t port = 0;
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
        return std::string(text) + ":" + std::to_string(port);
    }
    if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
        // Brackets keep the address's own colons apart from the port's: "[::1]:9100".
        return "[" + std::string(text) + "]:" + std::to_string(port);
    }
    return "?";
}
