/*
 * Holds connection readers back by means of a pipe that is readable exactly while reading is
 * allowed. SetStopped drains or refills it, and Hold polls it together with the stop signal and
 * the client's socket, so one change frees every held reader.
 */
#include "read-gate.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "byte-source.h"

ReadGate::ReadGate() {
    int fds[2];
    // Non-blocking, so that the draining loop in SetStopped ends when the pipe is empty.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    read_.reset(fds[0]);
    write_.reset(fds[1]);
    const char byte = 1;
    (void)!::write(write_.get(), &byte, 1);
}

void ReadGate::SetStopped(bool stopped) {
    std::lock_guard lock(mutex_);
    // Ignoring a repeated setting keeps the pipe from gathering a second byte.
    if (stopped == stopped_) return;
    stopped_ = stopped;
    if (stopped) {
        char byte;
        while (::read(read_.get(), &byte, 1) > 0) {}
    } else {
        // Left in the pipe: every held reader sees it.
        const char byte = 1;
        (void)!::write(write_.get(), &byte, 1);
    }
}

bool ReadGate::stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

void ReadGate::Hold(int fd, const StopSignal& stop, bool forEver) {
    if (!forEver && !stopped()) return;
    ++held_;
    // Lowers the count on every way out, the throws included.
    struct Release {
        std::atomic<uint64_t>& held;
        ~Release() { --held; }
    } release{held_};
    for (;;) {
        if (stop.raised()) throw ReadError("stopped");
        if (!forEver && !stopped()) return;
        // Not POLLIN: what the client sends stays unread.
        pollfd fds[3] = {{stop.fd(), POLLIN, 0}, {fd, POLLRDHUP, 0}, {read_.get(), POLLIN, 0}};
        // A reader held for ever leaves out the pipe, whose byte would end each poll at once.
        if (::poll(fds, forEver ? 2 : 3, -1) < 0 && errno != EINTR) {
            throw ReadError(std::string("cannot wait while reading is stopped: ") + std::strerror(errno));
        }
        if (fds[0].revents != 0) throw ReadError("stopped");
        if ((fds[1].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
            throw ReadError("the client ended the connection while it was not read");
        }
    }
}
