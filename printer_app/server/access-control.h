// Who may do what: printing and reading need no login; everything that
// changes or reveals the system (web forms, printer creation and deletion,
// printer settings, pausing, other users' jobs, the log) needs a member of
// the admin group, checked with PAM (in this process, or by the password
// helper zxprinter-auth when auth-socket names its socket); the control socket is for root and
// that group only. What a read shows of other users' jobs is left out of
// the answer (job-privacy.h). The policy: access-policy.h; logins and
// requesters: login-check.h.
#pragma once

#include <pappl/pappl.h>
#include <sys/types.h>

#include <string>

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
