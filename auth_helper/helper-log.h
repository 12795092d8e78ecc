// zxprinter-auth's messages, on standard error (the journal under systemd).
// They name users, never passwords.
#pragma once

#include <string>

// Writes one line: "zxprinter-auth: " and the printf-formatted message.
void HelperLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A user name as the log shows it: names with control characters are not
// written out.
[[nodiscard]] std::string LoggedUser(const std::string& user);
