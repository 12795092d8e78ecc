// Sockets of the two ports: binding, listening and naming addresses.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "command-line.h"
#include "unique-handle.h"

// A non-blocking TCP socket bound to `endpoint` with SO_REUSEADDR, listening unless
// `listen` is false. A bound socket that does not listen holds its port
// for a listener bound beside it (SO_REUSEADDR lets both bind while only
// one listens). `receiveBuffer` > 0 sets SO_RCVBUF. Null with `error` set
// when it cannot be made.
[[nodiscard]] UniqueFd BindSocket(const Endpoint& endpoint, bool listen, int receiveBuffer, std::string& error);

// The local port of a bound socket; 0 when it cannot be read.
uint16_t LocalPort(int fd);

// "ADDR:PORT" of a peer address.
std::string AddressText(const sockaddr_storage& address);
