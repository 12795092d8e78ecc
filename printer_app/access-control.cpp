// The authorisation callback and who a request comes from (see
// access-control.h).
#include "access-control.h"

#include <grp.h>
#include <sys/socket.h>

#include <cctype>
#include <cstring>
#include <vector>

#include "app-log.h"
#include "printer-app.h"

namespace {

// The longest "Basic" credentials taken: a user name and a password of a
// few hundred bytes each.
constexpr std::size_t kMaxCredentials = 1024;

bool IsPlainName(std::string_view text) {
    if (text.empty() || text.size() > 64) return false;
    for (char c : text) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) return false;
    }
    return true;
}

// The requesting-user-name of an IPP request; "" for web pages.
std::string RequestingUser(pappl_client_t* client) {
    ipp_t* request = papplClientGetRequest(client);
    if (request == nullptr) return {};
    ipp_attribute_t* attr = ippFindAttribute(request, "requesting-user-name", IPP_TAG_NAME);
    const char* name = attr != nullptr ? ippGetString(attr, 0, nullptr) : nullptr;
    return name != nullptr ? name : "";
}

// A user name as the log shows it: names with control characters are not
// written out.
std::string LoggedName(const std::string& user) {
    for (char c : user) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "(a name with control characters)";
    }
    return user;
}

// The result of checking a client's "Basic" credentials.
struct Login {
    http_status_t status = HTTP_STATUS_UNAUTHORIZED;  // CONTINUE: an administrator; FORBIDDEN: another user
    std::string user;                                 // set once PAM accepted the password
};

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

// Checks the client's "Basic" credentials with PAM.
Login CheckLogin(pappl_client_t* client) {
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
    const bool accepted = CheckPassword(policy.authService, user, password);
    std::fill(password.begin(), password.end(), '\0');
    if (!accepted) {
        LogClient(client, PAPPL_LOGLEVEL_WARN, "Login refused for \"%s\": wrong name or password.",
                  LoggedName(user).c_str());
        return login;
    }
    login.user = user;
    if (!policy.adminGroupExists || !UserInGroup(user, policy.adminGid)) {
        login.status = HTTP_STATUS_FORBIDDEN;
        return login;
    }
    papplClientSetUsername(client, user.c_str());
    login.status = HTTP_STATUS_CONTINUE;
    return login;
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
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(65536);
    policy.adminGroupExists = getgrnam_r(policy.adminGroup.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
                              found != nullptr;
    if (policy.adminGroupExists) {
        policy.adminGid = entry.gr_gid;
        papplSystemSetAdminGroup(system, policy.adminGroup.c_str());
    } else {
        // PAPPL asks nobody when it has no admin group: it gets root's, and
        // the callback lets no one in over the network.
        LogSystem(system, PAPPL_LOGLEVEL_WARN,
                  "Admin group \"%s\" does not exist: administration only through the control socket, as root.",
                  policy.adminGroup.c_str());
        papplSystemSetAdminGroup(system, "root");
    }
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
    Login login = CheckLogin(client);
    if (login.status != HTTP_STATUS_FORBIDDEN) return login.status;
    if (owner != nullptr && login.user == owner) {
        papplClientSetUsername(client, login.user.c_str());
        return HTTP_STATUS_CONTINUE;
    }
    LogClient(client, PAPPL_LOGLEVEL_WARN, "\"%s\" is not an administrator (group \"%s\").",
              LoggedName(login.user).c_str(), Access().adminGroup.c_str());
    return login.status;
}

http_status_t AdministratorStatus(pappl_client_t* client) {
    // The control socket is for root and the admin group alone.
    if (httpAddrFamily(httpGetAddress(papplClientGetHTTP(client))) == AF_LOCAL) return HTTP_STATUS_CONTINUE;
    const Login login = CheckLogin(client);
    if (login.status == HTTP_STATUS_FORBIDDEN) {
        LogClient(client, PAPPL_LOGLEVEL_WARN, "\"%s\" is not an administrator (group \"%s\").",
                  LoggedName(login.user).c_str(), Access().adminGroup.c_str());
    }
    return login.status;
}

Requester RequesterOf(pappl_client_t* client, RequestKind kind) {
    // PAPPL trusts the control socket's clients as administrators.
    if (httpAddrFamily(httpGetAddress(papplClientGetHTTP(client))) == AF_LOCAL) return {"", true};
    if (HasCredentials(client)) {
        Login login = CheckLogin(client);
        return {login.user, login.status == HTTP_STATUS_CONTINUE};
    }
    if (kind == RequestKind::Ipp) return {RequestingUser(client), false};
    return {};
}
