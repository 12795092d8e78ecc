// Membership of a group, primary or supplementary, from the user and group
// databases.
#include "group-member.h"

#include <grp.h>

#include <vector>

#include "account-names.h"

namespace {

// The buffer for one entry of the group database.
constexpr std::size_t kGroupBuffer = 65536;

}  // namespace

std::optional<gid_t> GroupId(const std::string& name) {
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(kGroupBuffer);
    if (getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    return entry.gr_gid;
}

bool UserInGroup(const std::string& user, gid_t gid) {
    const std::optional<UserIds> ids = UserIdsOf(user);
    if (!ids) return false;
    if (ids->gid == gid) return true;
    std::vector<gid_t> groups(64);
    int count = static_cast<int>(groups.size());
    if (getgrouplist(user.c_str(), ids->gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (getgrouplist(user.c_str(), ids->gid, groups.data(), &count) < 0) return false;
    }
    for (int i = 0; i < count; ++i) {
        if (groups[static_cast<size_t>(i)] == gid) return true;
    }
    return false;
}
