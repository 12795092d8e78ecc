// Real accounts for the login tests, made with the system's tools and
// removed after: a group of administrators with one member, and one user
// outside it. Making them needs root.
#pragma once

#include <string>
#include <vector>

class TestAccounts {
public:
    TestAccounts();
    ~TestAccounts();
    TestAccounts(const TestAccounts&) = delete;
    TestAccounts& operator=(const TestAccounts&) = delete;

    // Whether this process may make accounts (root, with the tools).
    static bool Possible();
    // The server options that make `group` the admin group, with a PAM
    // service of no file of its own (PAM's "other", the system's accounts).
    std::vector<std::string> ServerOptions() const {
        return {"admin-group=" + group, "auth-service=zxprinter-test"};
    }

    bool ready = false;  // all made; else `error` says why
    std::string error;
    std::string group, admin, user, adminPassword, userPassword;

private:
    bool Run(const std::string& tool, const std::vector<std::string>& args, const std::string& input = {});
    bool groupMade_ = false, adminMade_ = false, userMade_ = false;
};

// `url` (http:// or ipp://) with a login in it; `url` itself for no user.
std::string WithLogin(const std::string& url, const std::string& user, const std::string& password);
