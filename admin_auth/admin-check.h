// The one rule of who administers: the right password of a member of the
// admin group.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// The outcome of checking a login.
struct AdminCheck {
    bool passwordRight = false;  // PAM accepts the password and the account
    bool admin = false;          // and the user is in the admin group
};

// Checks `user`'s `password` with the PAM service `service`, then whether
// the user is in the group `adminGid` (none: nobody is an administrator).
// The password is always checked first, so that a user outside the group
// takes as long to refuse as a wrong password.
[[nodiscard]] AdminCheck CheckAdministrator(const std::string& service, std::optional<gid_t> adminGid,
                                            const std::string& user, const std::string& password);
