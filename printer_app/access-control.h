// Who may do what: printing and reading need no login; everything that
// changes or reveals the system (web forms, printer creation and deletion,
// printer settings, pausing, other users' jobs, the log) needs a member of
// the admin group, checked with PAM (in this process, or by the password
// helper zxprinter-auth when auth-socket names its socket); the control socket is for root and
// that group only. What a read shows of other users' jobs is left out of
// the answer (job-privacy.h).
#pragma once

#include <pappl/pappl.h>
#include <sys/types.h>

#include <string>
#include <string_view>

struct AccessPolicy {
    std::string authService = "zxprinter";  // the PAM service
    std::string adminGroup = "lpadmin";
    gid_t adminGid = 0;
    bool adminGroupExists = false;          // false: only root administers, on the control socket
    std::string authSocket;                 // the password helper's socket; "": PAM in this process
};
AccessPolicy& Access();

// Reads the server options auth-service, admin-group, auth-socket and the
// throttle's, and installs the
// authorisation callback. Returns "" or a message for a bad option.
[[nodiscard]] std::string ConfigureAccess(pappl_system_t* system, int numOptions, cups_option_t* options);

// The authorisation callback PAPPL calls where a request needs more than a
// printing client: `group` is the admin group then (nullptr: printing and
// reading, which need no login). A read of a job (Get-Job-Attributes) never
// needs one either: a job's private attributes are left out of the answer
// instead.
http_status_t AuthorizeClient(pappl_client_t* client, const char* group, gid_t gid, void* data);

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
