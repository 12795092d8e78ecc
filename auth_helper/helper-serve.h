// The helper's one loop: one connection at a time, checked to the end
// before the next is taken, so that checks never run in parallel.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "peer-check.h"

struct HelperPolicy {
    AllowedPeers peers;
    std::string service;             // the PAM service
    std::string adminGroup;          // its name, for the log
    std::optional<gid_t> adminGid;   // none: nobody is an administrator
};

// Serves connections on the listening socket `listenFd` until SIGTERM or
// SIGINT. Returns the exit status.
[[nodiscard]] int ServeChecks(int listenFd, const HelperPolicy& policy);
