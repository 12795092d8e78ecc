#include "terminate-signal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

volatile sig_atomic_t g_TerminateRequested = 0;
int g_WakePipe[2] = {-1, -1};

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

}  // namespace

bool PrepareTerminateSignal() {
    if (g_WakePipe[0] >= 0) return true;
    return ::pipe2(g_WakePipe, O_CLOEXEC | O_NONBLOCK) == 0;
}

void InstallTerminateHandler() { SetTerminateAction(OnTerminate); }

void IgnoreTerminate() { SetTerminateAction(SIG_IGN); }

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
