// A user's password, checked with PAM.
#pragma once

#include <string>

// Checks a user name and password with the PAM service `service`
// (pam_authenticate, then pam_acct_mgmt): true when PAM accepts them and
// the account may be used now. PAM's own delay after a refusal is off.
[[nodiscard]] bool CheckPassword(const std::string& service, const std::string& user, const std::string& password);
