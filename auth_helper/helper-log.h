// zxprinter-auth's messages, on standard error (the journal under systemd).
// They name users, never passwords.
#pragma once

// Writes one line: "zxprinter-auth: " and the printf-formatted message.
void HelperLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

