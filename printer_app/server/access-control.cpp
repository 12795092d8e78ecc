// The authorisation callback and the server's access options (see
// access-control.h).
#include "server/access-control.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "account-names.h"
#include "group-member.h"
#include "log/app-log.h"
#include "server/access-policy.h"
#include "server/login-check.h"
#include "server/login-throttle.h"
#include "server/server-option.h"

namespace {

// The largest values of the throttle's server options: the delay after a
// first refused login (ms), the refusals in a row that lock, the lock's
// length (s).
constexpr long kMaxLoginDelayMs = 10000;
constexpr long kMaxLoginFailures = 1000;
constexpr long kMaxLoginLockout = 86400;
// The longest path of the password helper's socket (a local socket's
// address holds 108 bytes).
constexpr std::size_t kMaxSocketPath = 107;

// The IPP operation of the client's current request, when it is an IPP
// request (a web page's request has none: PAPPL may still hold the
// operation of an earlier IPP request on the connection).
ipp_op_t IppOperation(pappl_client_t* client) {
    const char* type = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_CONTENT_TYPE);
    ipp_t* request = papplClientGetRequest(client);
    if (type == nullptr || std::string_view(type) != "application/ipp" || request == nullptr) {
        return IPP_OP_CUPS_INVALID;
    }
    return ippGetOperation(request);
}

// A whole number of a server option ("" for the default): false for
// anything else, or outside [low, high].
bool NumberOption(const std::string& text, long low, long high, long& value) {
    if (text.empty()) return true;
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || number < low || number > high) return false;
    value = number;
    return true;
}

}  // namespace

std::string ConfigureAccess(pappl_system_t* system, int numOptions, cups_option_t* options) {
    AccessPolicy& policy = Access();
    if (std::string service = ServerOption("auth-service", numOptions, options); !service.empty()) {
        if (!IsPlainName(service)) return "Bad auth-service value \"" + service + "\".";
        policy.authService = service;
    }
    if (std::string group = ServerOption("admin-group", numOptions, options); !group.empty()) {
        if (!IsPlainName(group)) return "Bad admin-group value \"" + group + "\".";
        policy.adminGroup = group;
    }
    if (std::string socket = ServerOption("auth-socket", numOptions, options); !socket.empty()) {
        if (socket.front() != '/' || socket.size() > kMaxSocketPath) return "Bad auth-socket value \"" + socket + "\".";
        policy.authSocket = socket;
    }
    const std::optional<gid_t> adminGid = GroupId(policy.adminGroup);
    policy.adminGroupExists = adminGid.has_value();
    if (policy.adminGroupExists) {
        policy.adminGid = *adminGid;
        papplSystemSetAdminGroup(system, policy.adminGroup.c_str());
    } else {
        // PAPPL asks nobody when it has no admin group: it gets root's, and
        // the callback lets no one in over the network.
        LogSystem(system, PAPPL_LOGLEVEL_WARN,
                  "Admin group \"%s\" does not exist: administration only through the control socket, as root.",
                  policy.adminGroup.c_str());
        papplSystemSetAdminGroup(system, "root");
    }
    LoginThrottle::Settings throttle;
    long delay = throttle.delay.count(), failures = throttle.failures, lockout = throttle.lockout.count();
    const std::string delayText = ServerOption("login-delay-ms", numOptions, options);
    if (!NumberOption(delayText, 1, kMaxLoginDelayMs, delay)) return "Bad login-delay-ms value \"" + delayText + "\".";
    const std::string failuresText = ServerOption("login-failures", numOptions, options);
    if (!NumberOption(failuresText, 1, kMaxLoginFailures, failures)) {
        return "Bad login-failures value \"" + failuresText + "\".";
    }
    const std::string lockoutText = ServerOption("login-lockout", numOptions, options);
    if (!NumberOption(lockoutText, 0, kMaxLoginLockout, lockout)) {
        return "Bad login-lockout value \"" + lockoutText + "\".";
    }
    throttle.delay = std::chrono::milliseconds(delay);
    throttle.failures = static_cast<int>(failures);
    throttle.lockout = std::chrono::seconds(lockout);
    Throttle().Configure(throttle);
    papplSystemSetAuthCallback(system, "Basic", AuthorizeClient, nullptr);
    return {};
}

http_status_t AuthorizeClient(pappl_client_t* client, const char* group, gid_t /*gid*/, void* /*data*/) {
    // Printing and reading need no login: what a read shows of another
    // user's job is left out of the answer instead (job-privacy.h).
    if (group == nullptr || *group == '\0' || IppOperation(client) == IPP_OP_GET_JOB_ATTRIBUTES) {
        return HTTP_STATUS_CONTINUE;
    }
    // A job's owner may act on the job (cancel, hold, release): by the name
    // they printed under, or by their login.
    const char* owner = nullptr;
    if (pappl_job_t* job = papplClientGetJob(client); job != nullptr) owner = papplJobGetUsername(job);
    if (owner != nullptr && !HasCredentials(client) && RequestingUser(client) == owner) return HTTP_STATUS_CONTINUE;
    Login login = CheckLogin(client, Need::Administrator, owner);
    if (login.status == HTTP_STATUS_CONTINUE && !login.admin) papplClientSetUsername(client, login.user.c_str());
    return login.status;
}
