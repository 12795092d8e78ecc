/*
 * Creates a group and two accounts by running the system's tools as root, and takes them away
 * again on destruction. Each finished step sets its own flag; a failed one returns early with
 * ready still false and error filled in, so the destructor undoes just what was made.
 */
#include "test-accounts.h"

#include <unistd.h>

#include <random>

#include "cups-test-support.h"

namespace {

std::string RandomPassword() {
    std::random_device random;
    std::string text = "Zx-";
    // Each digit takes 4 random bits, 64 bits in all.
    for (int i = 0; i < 16; ++i) text += "0123456789abcdef"[random() % 16];
    return text;
}

}  // namespace

bool TestAccounts::Possible() { return ::geteuid() == 0 && ::access("/usr/sbin/useradd", X_OK) == 0; }

TestAccounts::TestAccounts() {
    // One set per test process: tests that run at once never share names.
    std::string id = std::to_string(::getpid());
    group = "zxg" + id;
    admin = "zxa" + id;
    user = "zxu" + id;
    adminPassword = RandomPassword();
    userPassword = RandomPassword();
    if (!Run("groupadd", {group})) return;
    groupMade_ = true;
    if (!Run("useradd", {"-M", "-N", "-s", "/usr/sbin/nologin", "-G", group, admin})) return;
    adminMade_ = true;
    if (!Run("useradd", {"-M", "-N", "-s", "/usr/sbin/nologin", user})) return;
    userMade_ = true;
    // chpasswd reads one name:password pair per line from its input, which keeps the passwords out
    // of the argument list.
    if (!Run("chpasswd", {}, admin + ":" + adminPassword + "\n" + user + ":" + userPassword + "\n")) return;
    ready = true;
}

TestAccounts::~TestAccounts() {
    if (userMade_) (void)Run("userdel", {user});
    if (adminMade_) (void)Run("userdel", {admin});
    if (groupMade_) (void)Run("groupdel", {group});
}

// The account tools lock the user database: tests running at once take
// turns.
bool TestAccounts::Run(const std::string& tool, const std::vector<std::string>& args, const std::string& input) {
    RunOptions options;
    options.input = input;
    RunResult result;
    // Only a failure that mentions a lock is tried again; any other ends the wait at once, so the
    // status is checked again below.
    bool done = WaitUntil([&] {
        result = RunProgram("/usr/sbin/" + tool, args, options);
        return result.status == 0 || result.err.find("lock") == std::string::npos;
    });
    if (done && result.status == 0) return true;
    error += tool + " failed: " + result.err;
    return false;
}

std::string WithLogin(const std::string& url, const std::string& user, const std::string& password) {
    std::size_t host = url.find("://");
    if (user.empty() || host == std::string::npos) return url;
    return url.substr(0, host + 3) + user + ":" + password + "@" + url.substr(host + 3);
}
