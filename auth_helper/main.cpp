// zxprinter-auth: answers zxprinter whether a user with a password is an
// administrator, yes or no, so that the network-facing server needs no
// access to the password database.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "account-names.h"
#include "group-member.h"
#include "helper-log.h"
#include "helper-options.h"
#include "helper-serve.h"
#include "listen-socket.h"

// Turns the command line into a HelperPolicy and a listening socket and hands both to ServeChecks,
// whose result becomes the exit status. The service user and the admin group are resolved to ids
// once, before the loop, so a changed id counts only after a restart. A bad command line exits
// with 2, a failed start with 1.
int main(int argc, char** argv) {
    HelperOptions options;
    if (std::string error = ParseHelperOptions(argc, argv, options); !error.empty()) {
        std::fprintf(stderr, "zxprinter-auth: %s\n%s", error.c_str(), kHelperUsage);
        return 2;
    }
    if (options.help) {
        std::fputs(kHelperUsage, stdout);
        return 0;
    }
    HelperPolicy policy;
    policy.service = options.service;
    policy.adminGroup = options.adminGroup;
    if (!options.allowUser.empty()) {
        policy.peers.serviceUser = UserId(options.allowUser);
        if (!policy.peers.serviceUser) {
            HelperLog("there is no user \"%s\" (--allow-user).", options.allowUser.c_str());
            return 1;
        }
    }
    policy.adminGid = GroupId(options.adminGroup);
    // Unlike an unknown --allow-user this does not end the program: requests are still served, and
    // CheckAdministrator answers without a group id.
    if (!policy.adminGid) {
        HelperLog("admin group \"%s\" does not exist: every answer is no.", options.adminGroup.c_str());
    }
    std::string error;
    UniqueFd listener = options.socketPath.empty()
                            ? ActivatedSocket(error)
                            : BindSocket(options.socketPath, policy.peers.serviceUser.value_or(0), error);
    if (!listener) {
        // An empty `error` means that no socket was passed at all.
        HelperLog("%s", error.empty() ? "no socket: give --socket PATH, or start it from its systemd socket unit."
                                      : error.c_str());
        return 1;
    }
    HelperLog("ready.");
    const int status = ServeChecks(listener.get(), policy);
    // Only a socket file bound here is removed; one passed by systemd belongs to its unit.
    if (!options.socketPath.empty()) unlink(options.socketPath.c_str());
    return status;
}
