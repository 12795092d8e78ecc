// The helper's loop (see helper-serve.h).
#include "helper-serve.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "account-names.h"
#include "admin-check.h"
#include "helper-log.h"
#include "request-read.h"
#include "unique-handle.h"

namespace {

// The longest a check may take (a PAM module that hangs): the helper then
// ends, by SIGALRM's default action, and is started anew for the next
// connection, with no answer for the one that hung.
constexpr unsigned kCheckTimeoutSeconds = 30;

volatile sig_atomic_t gStop = 0;

void OnStop(int /*signal*/) { gStop = 1; }

// SIGTERM and SIGINT end the loop: blocked but while waiting for a
// connection, so that none is lost between the check of the flag and the
// wait. SIGPIPE is ignored: a client that went away is no fault.
sigset_t CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    sigset_t stops, waiting;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigprocmask(SIG_BLOCK, &stops, &waiting);
    sigdelset(&waiting, SIGTERM);
    sigdelset(&waiting, SIGINT);
    return waiting;
}

// Answers one connection: from an allowed peer, one whole request within
// its bounds gets "yes" or "no"; anything else is closed unanswered.
void ServeConnection(int fd, const HelperPolicy& policy) {
    const std::optional<uid_t> peer = PeerUser(fd);
    if (!peer || !policy.peers.Allows(*peer)) {
        HelperLog("refused a connection of uid %ld: only root and the service's user may ask.",
                  peer ? static_cast<long>(*peer) : -1L);
        return;
    }
    AuthRequest request;
    switch (ReadRequest(fd, request)) {
    case ReadOutcome::Complete: break;
    case ReadOutcome::TooLong: HelperLog("refused a request that is too long or malformed."); return;
    case ReadOutcome::TimedOut: HelperLog("a client sent no whole request in time."); return;
    case ReadOutcome::Ended: return;
    }
    alarm(kCheckTimeoutSeconds);
    const AdminCheck check = CheckAdministrator(policy.service, policy.adminGid, request.user, request.password);
    alarm(0);
    std::fill(request.password.begin(), request.password.end(), '\0');
    if (check.passwordRight && !check.admin) {
        HelperLog("\"%s\" is not an administrator (group \"%s\"): no.", LoggedName(request.user).c_str(),
                  policy.adminGroup.c_str());
    } else if (!check.passwordRight) {
        HelperLog("wrong name or password for \"%s\": no.", LoggedName(request.user).c_str());
    }
    const std::string_view answer = check.admin ? kAuthYes : kAuthNo;
    if (send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(answer.size())) {
        HelperLog("could not answer a client: %s", std::strerror(errno));
    }
}

}  // namespace

int ServeChecks(int listenFd, const HelperPolicy& policy) {
    const sigset_t waiting = CatchStopSignals();
    while (gStop == 0) {
        pollfd wait{listenFd, POLLIN, 0};
        const int ready = ppoll(&wait, 1, nullptr, &waiting);
        if (ready < 0) {
            if (errno == EINTR) continue;
            HelperLog("poll: %s", std::strerror(errno));
            return 1;
        }
        UniqueFd client(accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
        if (!client) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
            HelperLog("accept: %s", std::strerror(errno));
            return 1;
        }
        ServeConnection(client.get(), policy);
    }
    return 0;
}
