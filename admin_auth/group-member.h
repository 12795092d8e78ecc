// Who is in a group: the rule that makes a user an administrator.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// The id of the group `name`; nothing when there is no such group.
[[nodiscard]] std::optional<gid_t> GroupId(const std::string& name);

// Whether the user `user` is a member of group `gid` (primary or
// supplementary).
[[nodiscard]] bool UserInGroup(const std::string& user, gid_t gid);
