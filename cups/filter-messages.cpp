/*
 * Relays a child's standard error through a pipe to this process's own, turning INFO: lines into
 * DEBUG: ones on a separate thread. Start makes the pipe and the thread, which reads until end of
 * file. That end comes only when every write end is closed, so the copy kept here must go once the
 * child has its own.
 */
#include "filter-messages.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "write-all.h"

namespace {

// A line longer than this is passed on in pieces of this size.
constexpr std::size_t kMaxLineBytes = 4096;

constexpr std::string_view kInfo = "INFO: ";

// Passes the lines read from `fd` on to standard error until its end.
void PassLines(UniqueFd fd) {
    std::string pending;
    char buffer[kMaxLineBytes];
    auto pass = [](std::string_view line) {
        // A failed write is ignored so that the pipe is still drained and its writer does not
        // block.
        std::string out = SchedulerLineOf(line) + "\n";
        (void)WriteAll(STDERR_FILENO, out);
    };
    for (;;) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
            pass(std::string_view(pending).substr(start, end - start));
        }
        pending.erase(0, start);
        // Without a newline, 5000 pending bytes send 4096 now and keep 904, so the buffer stays
        // bounded.
        while (pending.size() >= kMaxLineBytes) {
            pass(std::string_view(pending).substr(0, kMaxLineBytes));
            pending.erase(0, kMaxLineBytes);
        }
    }
    if (!pending.empty()) pass(pending);
}

}  // namespace

std::string SchedulerLineOf(std::string_view line) {
    if (line.starts_with(kInfo)) return "DEBUG: zxfilter: " + std::string(line.substr(kInfo.size()));
    return std::string(line);
}

int FilterMessages::Start(std::string& error) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("Unable to make a pipe: ") + std::strerror(errno);
        return -1;
    }
    UniqueFd reader(fds[0]);
    writer_.reset(fds[1]);
    // The thread starts with SIGTERM blocked, so that the signal always
    // interrupts the job's own waits.
    sigset_t term, old;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &term, &old);
    try {
        thread_ = std::thread(PassLines, std::move(reader));
    } catch (const std::system_error& failure) {
        error = std::string("Unable to start a thread: ") + failure.what();
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // `error` doubles as the failure flag, so it must be empty when Start is called.
    if (!error.empty()) {
        writer_.reset();
        return -1;
    }
    return writer_.get();
}

void FilterMessages::Finish() {
    // Closed before the join, which could otherwise wait forever on the thread's read. A second
    // call, such as the destructor's, finds nothing left to do.
    writer_.reset();
    if (thread_.joinable()) thread_.join();
}
