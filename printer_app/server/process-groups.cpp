// Dropping the server's supplementary groups (see process-groups.h).
#include "server/process-groups.h"

#include <grp.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// The most groups looked at (the kernel's own limit is 65536).
constexpr int kMaxGroups = 65536;

// Whether the process holds CAP_SETGID in its effective set.
bool MaySetGroups() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    return (data[CAP_TO_INDEX(CAP_SETGID)].effective & CAP_TO_MASK(CAP_SETGID)) != 0;
}

// The supplementary groups other than the process's own group.
std::vector<gid_t> OtherGroups() {
    const int count = ::getgroups(0, nullptr);
    if (count <= 0 || count > kMaxGroups) return {};
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    groups.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    std::erase(groups, ::getegid());
    return groups;
}

}  // namespace

std::string DropSupplementaryGroups() {
    std::vector<gid_t> groups = OtherGroups();
    if (groups.empty()) return {};
    if (MaySetGroups() && ::setgroups(0, nullptr) == 0) return {};
    std::string names;
    for (gid_t gid : groups) {
        const group* entry = ::getgrgid(gid);
        names += (names.empty() ? "" : ", ") + (entry != nullptr ? std::string(entry->gr_name) : std::to_string(gid));
    }
    return "zxfilter and zxrender run with the supplementary groups of this server's user (" + names +
           "): it cannot drop them. The service's user should be in no group but its own.";
}
