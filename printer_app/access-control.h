// Who may do what: printing needs no login; everything that changes or
// reveals the system (web forms, printer creation and deletion, printer
// settings, pausing, other users' jobs, the log) needs a member of the
// admin group, checked with PAM; the control socket is for root and that
// group only.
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
};
AccessPolicy& Access();

// Reads the server options auth-service and admin-group and installs the
// authorisation callback. Returns "" or a message for a bad option.
[[nodiscard]] std::string ConfigureAccess(pappl_system_t* system, int numOptions, cups_option_t* options);

// The authorisation callback PAPPL calls where a request needs more than a
// printing client: `group` is the admin group then (nullptr: printing,
// where only a Get-Jobs that shows other users' job names or owners needs
// an administrator).
http_status_t AuthorizeClient(pappl_client_t* client, const char* group, gid_t gid, void* data);

// Checks a user name and password with PAM (`service`); true when PAM
// accepts them and the account may be used now.
[[nodiscard]] bool CheckPassword(const std::string& service, const std::string& user, const std::string& password);

// Whether the user `user` is a member of group `gid` (primary or
// supplementary).
[[nodiscard]] bool UserInGroup(const std::string& user, gid_t gid);
