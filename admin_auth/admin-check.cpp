// The rule of who administers (see admin-check.h).
#include "admin-check.h"

#include "group-member.h"
#include "password-check.h"

// Runs PAM first and lets && skip the group lookup after a refusal, so `admin` implies
// `passwordRight`; without `adminGid` it stays false.
AdminCheck CheckAdministrator(const std::string& service, std::optional<gid_t> adminGid, const std::string& user,
                              const std::string& password) {
    AdminCheck check;
    check.passwordRight = CheckPassword(service, user, password);
    check.admin = check.passwordRight && adminGid.has_value() && UserInGroup(user, *adminGid);
    return check;
}
