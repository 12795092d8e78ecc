// Logins and who a request comes from: a client's "Basic" credentials
// checked with PAM (in this process, or by the password helper), throttled;
// the requester of a request as far as the privacy of jobs goes
// (login-check.cpp).
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <string_view>

// The result of checking a client's "Basic" credentials.
struct Login {
    http_status_t status = HTTP_STATUS_UNAUTHORIZED;  // CONTINUE: accepted for what it is needed for
    std::string user;                                 // set once accepted
    bool admin = false;                               // a member of the admin group
};

// What a login is needed for: to administer (an administrator, or the
// owner of the job acted on), or only to say who reads.
enum class Need { Administrator, Identity };

// Checks the client's "Basic" credentials, throttled: a login refused for
// any reason (a wrong password, an account that may not do what is asked,
// a locked account or address) is answered 401 after the throttle's delay,
// so that a refusal tells nothing of the password. `owner`: the owner of
// the job acted on, who may act on it.
[[nodiscard]] Login CheckLogin(pappl_client_t* client, Need need, const char* owner = nullptr);

// Whether the client's request carries credentials.
bool HasCredentials(pappl_client_t* client);

// The requesting-user-name of an IPP request; "" for web pages.
std::string RequestingUser(pappl_client_t* client);

// Whether the client's current request comes from an administrator:
// CONTINUE for a client of the control socket or a login of the admin
// group, else the status that refuses it (UNAUTHORIZED asks for a login).
[[nodiscard]] http_status_t AdministratorStatus(pappl_client_t* client);

// Who a request comes from, as far as the privacy of jobs goes.
struct Requester {
    std::string user;    // "" when nobody is named, or a login was refused
    bool admin = false;  // an administrator (or a client of the control socket)

    // Whether the requester may see the private attributes of a job of
    // `owner`: an administrator, or the owner.
    [[nodiscard]] bool MaySeePrivate(std::string_view owner) const {
        return admin || (!user.empty() && user == owner);
    }
};

// How a request reached the server: as an IPP request, whose
// requesting-user-name names its requester unless it logs in, or for a web
// page, whose visitor is nobody unless they log in.
enum class RequestKind { Ipp, WebPage };

// The requester of the client's current request: a client of the control
// socket administers; a request with "Basic" credentials is its login's
// user (an administrator when in the admin group; nobody when PAM refuses
// the password); an IPP request without credentials is its
// requesting-user-name's.
[[nodiscard]] Requester RequesterOf(pappl_client_t* client, RequestKind kind);
