// Names of accounts, groups and PAM services as the programs take them
// from their options, and the user a name stands for.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

// Whether `text` is a plain name: 1 to 64 letters, digits, '-', '_' or '.'.
[[nodiscard]] bool IsPlainName(std::string_view text);

// A user's id and primary group, from the user database.
struct UserIds {
    uid_t uid = 0;
    gid_t gid = 0;
};
// Those of the user `name`; nothing when there is no such user.
[[nodiscard]] std::optional<UserIds> UserIdsOf(const std::string& name);

// The id of the user `name`; nothing when there is no such user.
[[nodiscard]] std::optional<uid_t> UserId(const std::string& name);

// A user name as a log shows it: a name with control characters is not
// written out.
[[nodiscard]] std::string LoggedName(const std::string& user);
