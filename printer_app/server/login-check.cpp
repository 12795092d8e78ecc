// Logins and who a request comes from (see login-check.h).
#include "server/login-check.h"

#include <sys/socket.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "account-names.h"
#include "admin-check.h"
#include "log/app-log.h"
#include "server/access-policy.h"
#include "server/auth-helper-client.h"
#include "server/login-throttle.h"

namespace {

// The longest "Basic" credentials taken: a user name and a password of a
// few hundred bytes each.
constexpr std::size_t kMaxCredentials = 1024;

// Logs, once for each time it stops answering, why the password helper
// gives no answer; and once when it answers again.
void ReportHelper(pappl_client_t* client, const HelperReply& reply) {
    // Client threads share the flag below, and the lock makes comparing and setting it one step,
    // so two threads that meet the same outage log it once. The flag starts false: a helper that
    // answers from the start is not announced.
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
        // adminGid is read only when the group exists; otherwise the check gets an empty gid
        // instead of a meaningless number.
        std::optional<gid_t> gid;
        if (policy.adminGroupExists) gid = policy.adminGid;
        return CheckAdministrator(policy.authService, gid, user, password);
    }
    const HelperReply reply = AskAuthHelper(policy.authSocket, user, password);
    ReportHelper(client, reply);
    // No and Unavailable both refuse, with no fallback to PAM here. Yes sets both flags, so a
    // login accepted through the helper always counts as an administrator's.
    const bool yes = reply.answer == HelperAnswer::Yes;
    return {yes, yes};
}

// Where a client connects from, for the throttle of logins.
std::string AddressOf(pappl_client_t* client) {
    char text[256];
    // Addresses that cannot be written out share the name "?", and so one count in the throttle.
    return httpAddrString(httpGetAddress(papplClientGetHTTP(client)), text, sizeof text) != nullptr ? text : "?";
}

}  // namespace

std::string RequestingUser(pappl_client_t* client) {
    ipp_t* request = papplClientGetRequest(client);
    if (request == nullptr) return {};
    ipp_attribute_t* attr = ippFindAttribute(request, "requesting-user-name", IPP_TAG_NAME);
    const char* name = attr != nullptr ? ippGetString(attr, 0, nullptr) : nullptr;
    return name != nullptr ? name : "";
}

bool HasCredentials(pappl_client_t* client) {
    const char* authorization = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_AUTHORIZATION);
    // Any scheme counts, not only "Basic": RequesterOf then asks CheckLogin, which refuses the
    // others and names nobody.
    return authorization != nullptr && *authorization != '\0';
}

Login CheckLogin(pappl_client_t* client, Need need, const char* owner) {
    // Starts out refused, with no user. The returns before throttle.Begin neither count as a
    // failure nor wait.
    Login login;
    http_t* http = papplClientGetHTTP(client);
    const char* field = httpGetField(http, HTTP_FIELD_AUTHORIZATION);
    std::string_view header = field != nullptr ? field : "";
    if (header.substr(0, 6) != "Basic ") return login;
    header.remove_prefix(6);
    while (!header.empty() && header.front() == ' ') header.remove_prefix(1);
    // Base64 turns 3 bytes into 4 characters: 1024 bytes become 1368, and the bound is 1365 + 4 =
    // 1369. Longer credentials are refused before anything is decoded.
    if (header.size() > kMaxCredentials * 4 / 3 + 4) return login;
    // Passwords do not cross a network in the clear: from another host,
    // administration needs TLS.
    if (!papplClientIsEncrypted(client) && !httpAddrLocalhost(httpGetAddress(http))) {
        // This holds for Need::Identity too, and comes before decoding, so the password is neither
        // checked nor counted.
        login.status = HTTP_STATUS_UPGRADE_REQUIRED;
        return login;
    }
    std::vector<char> decoded(kMaxCredentials + 1);
    // Goes in as the buffer's size and comes back as the number of bytes decoded.
    int length = static_cast<int>(decoded.size());
    std::string encoded(header);
    if (httpDecode64_2(decoded.data(), &length, encoded.c_str()) == nullptr || length <= 0) return login;
    std::string text(decoded.data(), static_cast<std::size_t>(length));
    std::fill(decoded.begin(), decoded.end(), '\0');
    // Only the first colon separates: "ann:a:b" is user "ann" with password "a:b". An empty name
    // is refused, an empty password goes on to the check.
    std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0) return login;
    std::string user = text.substr(0, colon);
    std::string password = text.substr(colon + 1);
    std::fill(text.begin(), text.end(), '\0');
    const AccessPolicy& policy = Access();
    LoginThrottle& throttle = Throttle();
    const std::string address = AddressOf(client);
    // Begin counts the attempt as a failure before the slow password check, so guesses sent in
    // parallel cannot slip past the count. Succeeded must take it back on success.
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
    // A right password is enough for Need::Identity; otherwise the user must be an administrator
    // or the owner. With owner "ann", a right login of "ann" is accepted with admin false; without
    // an owner, only administrators pass.
    if (accepted && (need == Need::Identity || admin || (owner != nullptr && user == owner))) {
        // Also lifts a lock that Begin set for this very attempt: with 5 failures allowed, a right
        // password on the fifth try starts a lock that ends here.
        throttle.Succeeded(user, address);
        login.user = user;
        login.admin = admin;
        login.status = HTTP_STATUS_CONTINUE;
        if (admin) papplClientSetUsername(client, user.c_str());
        return login;
    }
    if (!turn.locked) {
        // A right password that lacks the rights stays counted as a failure, because Succeeded was
        // not called.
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
    // Every refusal since Begin waits here, locked ones too. With the default delay of 1 s, one
    // failure waits 1 s, three wait 4 s, and six or more 32 s. The sleep holds up this client's
    // thread, but not the throttle's lock.
    std::this_thread::sleep_for(throttle.RefusalDelay(user, address));
    return login;
}

http_status_t AdministratorStatus(pappl_client_t* client) {
    // The control socket is for root and the admin group alone.
    if (httpAddrFamily(httpGetAddress(papplClientGetHTTP(client))) == AF_LOCAL) return HTTP_STATUS_CONTINUE;
    // No owner is passed, so a job's owner who is no administrator is refused. A refusal returns
    // only after the throttle's delay.
    return CheckLogin(client, Need::Administrator).status;
}

Requester RequesterOf(pappl_client_t* client, RequestKind kind) {
    // PAPPL trusts the control socket's clients as administrators.
    if (httpAddrFamily(httpGetAddress(papplClientGetHTTP(client))) == AF_LOCAL) return {"", true};
    if (HasCredentials(client)) {
        // A refused login leaves the user empty and does not fall back to requesting-user-name, so
        // MaySeePrivate is false for it.
        Login login = CheckLogin(client, Need::Identity);
        return {login.user, login.admin};
    }
    // This name is only what the client states, so it never brings administrator rights.
    if (kind == RequestKind::Ipp) return {RequestingUser(client), false};
    return {};
}
