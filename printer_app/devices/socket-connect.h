// The host and port of a socket:// URI, for the socket device (jobs) and
// the idle status poll; both connect with zxpjl::ConnectPrinter.
#pragma once

#include <string>

struct SocketAddress {
    std::string host, port;
};

// The host and port of a socket: URI (port 9100 when it names none); empty
// with `error` set when it names no host.
SocketAddress SocketUriAddress(const std::string& uri, std::string& error);
