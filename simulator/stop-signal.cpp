/*
 * Pairs an atomic flag with a pipe so that a thread blocked in poll wakes on a stop; the one byte
 * written is not drained here, so the read end stays readable.
 */
#include "stop-signal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

StopSignal::StopSignal() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    read_.reset(fds[0]);
    write_.reset(fds[1]);
}

void StopSignal::Raise() {
    if (raised_.exchange(true)) return;
    const char byte = 1;
    (void)!::write(write_.get(), &byte, 1);
}

int WaitForSocket(int fd, short events, const StopSignal& stop, int timeoutMs) {
    for (;;) {
        if (stop.raised()) return -1;
        pollfd fds[2] = {{fd, events, 0}, {stop.fd(), POLLIN, 0}};
        int ready = ::poll(fds, 2, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        // Positive, unlike the stop and time-out results, so SocketInput::Read goes on to recv.
        if (ready < 0) return POLLERR;
        if (fds[1].revents != 0 || stop.raised()) return -1;
        return fds[0].revents;
    }
}
