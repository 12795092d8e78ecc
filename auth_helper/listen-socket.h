// The helper's listening socket: the one systemd passes (socket
// activation), or one it makes itself.
#pragma once

#include <sys/types.h>

#include <string>

#include "unique-handle.h"

// How many connections wait while one request is checked; more wait in
// connect() (or fail there, for a client that does not wait).
inline constexpr int kMaxQueuedChecks = 8;

// The listening stream socket systemd passed (LISTEN_PID is this process,
// LISTEN_FDS is 1); an empty owner when none was passed. `error` is set
// when one was passed that is no listening local stream socket.
[[nodiscard]] UniqueFd ActivatedSocket(std::string& error);

// Makes a listening local stream socket at `path`, mode 0600, owned by
// `owner` when this process may give it away (root); a socket file left
// there by an earlier run is replaced, any other file is not. An empty
// owner and `error` set on failure.
[[nodiscard]] UniqueFd BindSocket(const std::string& path, uid_t owner, std::string& error);
