#include "terminate-signal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

volatile sig_atomic_t g_TerminateRequested = 0;
int g_WakePipe[2] = {-1, -1};
// SIGTERM is blocked by HoldTerminate until the handler is installed.
bool g_Held = false;

// Records the request and wakes a waiting poll. Only async-signal-safe calls.
extern "C" void OnTerminate(int) {
    int savedErrno = errno;
    g_TerminateRequested = 1;
    if (g_WakePipe[1] >= 0) {
        char byte = 1;
        ssize_t ignored = ::write(g_WakePipe[1], &byte, 1);
        (void)ignored;
    }
    errno = savedErrno;
}

void SetTerminateAction(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocked read or write returns so the loop can act.
    action.sa_flags = 0;
    ::sigaction(SIGTERM, &action, nullptr);
}

// Lets a SIGTERM held back by HoldTerminate through, to the action now set.
void ReleaseTerminate() {
    if (!g_Held) return;
    g_Held = false;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

bool PrepareTerminateSignal() {
    if (g_WakePipe[0] >= 0) return true;
    return ::pipe2(g_WakePipe, O_CLOEXEC | O_NONBLOCK) == 0;
}

void HoldTerminate() {
    struct sigaction current {};
    if (g_Held || ::sigaction(SIGTERM, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    g_Held = ::sigprocmask(SIG_BLOCK, &set, nullptr) == 0;
}

void InstallTerminateHandler() {
    SetTerminateAction(OnTerminate);
    ReleaseTerminate();
}

void IgnoreTerminate() {
    SetTerminateAction(SIG_IGN);
    ReleaseTerminate();
}

bool TerminateRequested() { return g_TerminateRequested != 0; }

void ThrowIfTerminated() {
    if (g_TerminateRequested != 0) throw JobCancelled();
}

void ClearTerminateRequest() {
    g_TerminateRequested = 0;
    if (g_WakePipe[0] >= 0) {
        char drain[64];
        while (::read(g_WakePipe[0], drain, sizeof drain) > 0) {}
    }
}

void WaitForDescriptor(int fd, short events) {
    for (;;) {
        ThrowIfTerminated();
        pollfd fds[2] = {{fd, events, 0}, {g_WakePipe[0], POLLIN, 0}};
        int count = g_WakePipe[0] >= 0 ? 2 : 1;
        int ready = ::poll(fds, count, -1);
        if (ready < 0 && errno == EINTR) continue;
        ThrowIfTerminated();
        // Ready, hung up or failed: the read or write that follows tells which.
        if (ready < 0 || fds[0].revents != 0) return;
    }
}
