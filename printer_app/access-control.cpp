// The authorisation callback and who a request comes from (see
// access-control.h).
#include "access-control.h"

#include <sys/socket.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "account-names.h"
#include "admin-check.h"
#include "app-log.h"
#include "auth-helper-client.h"
#include "group-member.h"
#include "login-throttle.h"
#include "printer-app.h"

namespace {

// The longest "Basic" credentials taken: a user name and a password of a
// few hundred bytes each.
constexpr std::size_t kMaxCredentials = 1024;
// The largest values of the throttle's server options: the delay after a
// first refused login (ms), the refusals in a row that lock, the lock's
// length (s).
constexpr long kMaxLoginDelayMs = 10000;
constexpr long kMaxLoginFailures = 1000;
constexpr long kMaxLoginLockout = 86400;
// The longest path of the password helper's socket (a local socket's
// address holds 108 bytes).
constexpr std::size_t kMaxSocketPath = 107;

// The requesting-user-name of an IPP request; "" for web pages.
std::string RequestingUser(pappl_client_t* client) {
    ipp_t* request = papplClientGetRequest(client);
    if (request == nullptr) return {};
    ipp_attribute_t* attr = ippFindAttribute(request, "requesting-user-name", IPP_TAG_NAME);
    const char* name = attr != nullptr ? ippGetString(attr, 0, nullptr) : nullptr;
    return name != nullptr ? name : "";
}

// Logs, once for each time it stops answering, why the password helper
// gives no answer; and once when it answers again.
void ReportHelper(pappl_client_t* client, const HelperReply& reply) {
    static std::mutex lock;
    static bool down = false;
    std::lock_guard<std::mutex> hold(lock);
    const bool nowDown = reply.answer == HelperAnswer::Unavailable;
    if (nowDown == down) return;
    down = nowDown;
    if (nowDown) {
        LogClient(client, PAPPL_LOGLEVEL_ERROR,
                  "The password helper at %s does not answer (%s): no login is accepted until it does.",
                  Access().authSocket.c_str(), reply.why.c_str());
    } else {
        LogClient(client, PAPPL_LOGLEVEL_INFO, "The password helper at %s answers again.", Access().authSocket.c_str());
    }
}

// Checks a login: with the password helper when the server has one (which
// tells only whether it is an administrator's), else with PAM here.
AdminCheck CheckCredentials(pappl_client_t* client, const std::string& user, const std::string& password) {
    const AccessPolicy& policy = Access();
    if (policy.authSocket.empty()) {
        std::optional<gid_t> gid;
        if (policy.adminGroupExists) gid = policy.adminGid;
        return CheckAdministrator(policy.authService, gid, user, password);
    }
    const HelperReply reply = AskAuthHelper(policy.authSocket, user, password);
    ReportHelper(client, reply);
    const bool yes = reply.answer == HelperAnswer::Yes;
    return {yes, yes};
}

// The result of checking a client's "Basic" credentials.
struct Login {
    http_status_t status = HTTP_STATUS_UNAUTHORIZED;  // CONTINUE: accepted for what it is needed for
    std::string user;                                 // set once accepted
    bool admin = false;                               // a member of the admin group
};

// What a login is needed for: to administer (an administrator, or the
// owner of the job acted on), or only to say who reads.
enum class Need { Administrator, Identity };

// Where a client connects from, for the throttle of logins.
std::string AddressOf(pappl_client_t* client) {
    char text[256];
    return httpAddrString(httpGetAddress(papplClientGetHTTP(client)), text, sizeof text) != nullptr ? text : "?";
}
bool HasCredentials(pappl_client_t* client) {
    const char* authorization = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_AUTHORIZATION);
    return authorization != nullptr && *authorization != '\0';
}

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

// Checks the client's "Basic" credentials with PAM, throttled: a login
// refused for any reason (a wrong password, an account that may not do
// what is asked, a locked account or address) is answered 401 after the
// throttle's delay, so that a refusal tells nothing of the password.
// `owner`: the owner of the job acted on, who may act on it.
Login CheckLogin(pappl_client_t* client, Need need, const char* owner = nullptr) {
    Login login;
    http_t* http = papplClientGetHTTP(client);
    const char* field = httpGetField(http, HTTP_FIELD_AUTHORIZATION);
    std::string_view header = field != nullptr ? field : "";
    if (header.substr(0, 6) != "Basic ") return login;
    header.remove_prefix(6);
    while (!header.empty() && header.front() == ' ') header.remove_prefix(1);
    if (header.size() > kMaxCredentials * 4 / 3 + 4) return login;
    // Passwords do not cross a network in the clear: from another host,
    // administration needs TLS.
    if (!papplClientIsEncrypted(client) && !httpAddrLocalhost(httpGetAddress(http))) {
        login.status = HTTP_STATUS_UPGRADE_REQUIRED;
        return login;
    }
    std::vector<char> decoded(kMaxCredentials + 1);
    int length = static_cast<int>(decoded.size());
    std::string encoded(header);
    if (httpDecode64_2(decoded.data(), &length, encoded.c_str()) == nullptr || length <= 0) return login;
    std::string text(decoded.data(), static_cast<std::size_t>(length));
    std::fill(decoded.begin(), decoded.end(), '\0');
    std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0) return login;
    std::string user = text.substr(0, colon);
    std::string password = text.substr(colon + 1);
    std::fill(text.begin(), text.end(), '\0');
    const AccessPolicy& policy = Access();
    LoginThrottle& throttle = Throttle();
    const std::string address = AddressOf(client);
    const LoginThrottle::Turn turn = throttle.Begin(user, address, password);
    AdminCheck check;
    if (turn.locked) {
        LogClient(client, PAPPL_LOGLEVEL_WARN, "Login refused for \"%s\": too many failed logins, locked for now.",
                  LoggedName(user).c_str());
    } else {
        check = CheckCredentials(client, user, password);
    }
    std::fill(password.begin(), password.end(), '\0');
    const bool accepted = check.passwordRight, admin = check.admin;
    if (accepted && (need == Need::Identity || admin || (owner != nullptr && user == owner))) {
        throttle.Succeeded(user, address);
        login.user = user;
        login.admin = admin;
        login.status = HTTP_STATUS_CONTINUE;
        if (admin) papplClientSetUsername(client, user.c_str());
        return login;
    }
    if (!turn.locked) {
        if (accepted) {
            LogClient(client, PAPPL_LOGLEVEL_WARN, "\"%s\" is not an administrator (group \"%s\").",
                      LoggedName(user).c_str(), policy.adminGroup.c_str());
        } else {
            LogClient(client, PAPPL_LOGLEVEL_WARN, "Login refused for \"%s\": %s.", LoggedName(user).c_str(),
                      policy.authSocket.empty() ? "wrong name or password"
                                                : "the password helper says no (a wrong name or password, or no "
                                                  "administrator)");
        }
        if (turn.lockStarted) {
            LogClient(client, PAPPL_LOGLEVEL_WARN,
                      "Logins of \"%s\" or from %s locked for %d s after %d failed logins in a row.",
                      LoggedName(user).c_str(), address.c_str(), static_cast<int>(throttle.settings().lockout.count()),
                      throttle.settings().failures);
        }
    }
    std::this_thread::sleep_for(throttle.RefusalDelay(user, address));
    return login;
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

AccessPolicy& Access() {
    static AccessPolicy policy;
    return policy;
}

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

http_status_t AdministratorStatus(pappl_client_t* client) {
    // The control socket is for root and the admin group alone.
    if (httpAddrFamily(httpGetAddress(papplClientGetHTTP(client))) == AF_LOCAL) return HTTP_STATUS_CONTINUE;
    return CheckLogin(client, Need::Administrator).status;
}

Requester RequesterOf(pappl_client_t* client, RequestKind kind) {
    // PAPPL trusts the control socket's clients as administrators.
    if (httpAddrFamily(httpGetAddress(papplClientGetHTTP(client))) == AF_LOCAL) return {"", true};
    if (HasCredentials(client)) {
        Login login = CheckLogin(client, Need::Identity);
        return {login.user, login.admin};
    }
    if (kind == RequestKind::Ipp) return {RequestingUser(client), false};
    return {};
}
