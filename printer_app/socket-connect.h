// Reaching a printer over TCP: the host and port of a socket:// URI, and one
// bounded connection attempt. Shared by the socket device (jobs) and the
// idle status poll.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "unique-handle.h"

struct SocketAddress {
    std::string host, port;
};

// The host and port of a socket: URI (port 9100 when it names none); empty
// with `error` set when it names no host.
SocketAddress SocketUriAddress(const std::string& uri, std::string& error);

// One attempt on each address of the host, each given `timeout`; `stop` is
// asked every 100 ms and ends the attempt. The connected socket is
// non-blocking, with keep-alive on. On failure it is empty and `why` says
// why ("cancelled" when `stop` ended it).
UniqueFd ConnectSocket(const SocketAddress& address, std::chrono::milliseconds timeout,
                       const std::function<bool()>& stop, std::string& why);
