// Reads one request from a connection, bounded in size and time.
#pragma once

#include <chrono>

#include "auth-protocol.h"

// How long a client has to send its whole request.
inline constexpr std::chrono::milliseconds kRequestTimeout{5000};

enum class ReadOutcome {
    Complete,   // a whole request, in `request`
    TooLong,    // more than a request's bytes, or not one
    TimedOut,   // not all within kRequestTimeout
    Ended,      // the client closed before a whole request, or an error
};

// Reads a request from `fd` (which may be blocking: every read waits in
// poll first, up to what is left of the time).
[[nodiscard]] ReadOutcome ReadRequest(int fd, AuthRequest& request);
