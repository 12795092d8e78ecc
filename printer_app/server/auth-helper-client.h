// Asking the password helper (zxprinter-auth) whether a login is an
// administrator's, when the server is told to (-o auth-socket=PATH): the
// server then needs no access to the password database.
#pragma once

#include <string>

enum class HelperAnswer {
    Yes,          // the right password of an administrator
    No,           // anything else: a wrong password, a user outside the admin group
    Unavailable,  // no answer (the helper is down, refused, or too slow): not authenticated
};

struct HelperReply {
    HelperAnswer answer = HelperAnswer::Unavailable;
    std::string why;  // for Unavailable: what went wrong
};

// Asks the helper on the local socket `socketPath` about `user` with
// `password`, waiting at most a bounded time for the answer.
[[nodiscard]] HelperReply AskAuthHelper(const std::string& socketPath, const std::string& user,
                                        const std::string& password);
