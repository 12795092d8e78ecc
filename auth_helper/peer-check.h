// Who is on the other end of a connection, from the kernel's own record
// (SO_PEERCRED), and whether they may ask.
#pragma once

#include <sys/types.h>

#include <optional>

// The users who may ask: root, and the service's user when there is one.
struct AllowedPeers {
    std::optional<uid_t> serviceUser;

    [[nodiscard]] bool Allows(uid_t uid) const { return uid == 0 || (serviceUser && uid == *serviceUser); }
};

// The user id of the process that connected `fd`; nothing when the kernel
// does not tell.
[[nodiscard]] std::optional<uid_t> PeerUser(int fd);
