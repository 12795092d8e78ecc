/*
 * Starts a program with its output, its errors and, when there is input to feed, its input on
 * pipes, and serves them all from one poll loop. That loop feeds input in timed pieces, sends
 * SIGTERM once its instant comes, and gathers output until both output pipes reach their end. Only
 * then is the child reaped and its exit status or signal recorded. Times count from just before
 * the fork, on a steady clock.
 */
#include "stress-process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Milliseconds until `when` for poll, rounded up; -1 when there is no such
// instant.
int PollTimeout(std::optional<Clock::time_point> when) {
    if (!when) return -1;
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(*when - Clock::now()).count();
    if (left <= 0) return 0;
    // Rounding down would turn the last 999 microseconds into a timeout of 0 and make the caller's
    // loop spin. So 1 microsecond left gives 1 ms, and 1001 give 2 ms.
    return static_cast<int>((left + 999) / 1000);
}

// Appends what `fd` has to `sink`. Returns false once the descriptor is at
// its end (it is then closed).
bool Drain(int fd, std::string& sink) {
    char buffer[65536];
    // Reads until the pipe is empty, so `fd` must be non-blocking; otherwise the read after the
    // last available byte would hang the caller's loop.
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            sink.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        ::close(fd);
        return false;
    }
}

}  // namespace

FilterRun RunFilter(const FilterLaunch& launch) {
    int in[2] = {-1, -1}, out[2], err[2];
    bool piped = !launch.pipeInput.empty();
    if ((piped && ::pipe2(in, O_CLOEXEC) != 0) || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    for (const std::string& e : launch.env) {
        // The name keeps its '=', so that setting "A=1" removes an old "A=0" but not "AB=2".
        std::string name = e.substr(0, e.find('=') + 1);
        std::erase_if(env, [&](const std::string& old) { return old.starts_with(name); });
        env.push_back(e);
    }
    std::vector<char*> envp, argv;
    // Pointers are taken only once `env` is complete, since further growth could move the strings
    // they point into.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = launch.program;
    std::vector<std::string> args = launch.args;
    argv.push_back(program.data());
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    Clock::time_point start = Clock::now();
    // The argument and environment arrays are built before the fork, so the child only has to make
    // system calls.
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        // dup2 leaves close-on-exec off on the copy, so descriptors 0 to 2 survive execve while
        // the original pipe ends close by themselves.
        if (piped) ::dup2(in[0], 0);
        else ::close(0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    // The parent must drop the child's ends. While it held a write end, the output pipes would
    // never report their end and the loop below would not finish.
    if (piped) ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    int inFd = piped ? in[1] : -1, outFd = out[0], errFd = err[0];
    if (inFd >= 0) SetNonBlocking(inFd);
    SetNonBlocking(outFd);
    SetNonBlocking(errFd);

    FilterRun run;
    run.pid = pid;
    std::size_t fed = 0;
    std::optional<Clock::time_point> termAt;
    if (launch.termAfter && !launch.termAfterOutput) termAt = start + *launch.termAfter;
    Clock::time_point nextFeed = start;
    while (outFd >= 0 || errFd >= 0) {
        Clock::time_point now = Clock::now();
        // Reset after sending, so the signal goes out once. If both outputs end before the
        // instant, the loop is over and no signal is sent.
        if (termAt && now >= *termAt) {
            ::kill(pid, SIGTERM);
            termAt.reset();
        }
        // Between feeds the input pipe stays out of the poll set, because a writable pipe would
        // wake poll at once and defeat the pause.
        bool feedDue = inFd >= 0 && now >= nextFeed;
        pollfd fds[3];
        int n = 0;
        if (feedDue) fds[n++] = {inFd, POLLOUT, 0};
        if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
        if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
        std::optional<Clock::time_point> wake = termAt;
        // The earlier of the signal and the next feed ends the wait.
        if (inFd >= 0 && !feedDue && (!wake || nextFeed < *wake)) wake = nextFeed;
        if (::poll(fds, static_cast<nfds_t>(n), PollTimeout(wake)) < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == inFd) {
                std::size_t piece = std::min(launch.feedChunk, launch.pipeInput.size() - fed);
                ssize_t written = ::write(inFd, launch.pipeInput.data() + fed, piece);
                if (written > 0) fed += static_cast<std::size_t>(written);
                // Closing the pipe gives the child its end of input. A write that would block or
                // was interrupted is tried again after the pause.
                if ((written < 0 && errno != EAGAIN && errno != EINTR) || fed == launch.pipeInput.size()) {
                    ::close(inFd);
                    inFd = -1;
                }
                nextFeed = Clock::now() + launch.feedPause;
            } else if (fds[i].fd == outFd) {
                bool first = run.out.empty();
                if (!Drain(outFd, run.out)) outFd = -1;
                if (first && !run.out.empty()) {
                    Clock::time_point now = Clock::now();
                    run.firstOutput = std::chrono::duration_cast<std::chrono::microseconds>(now - start);
                    if (launch.termAfter && launch.termAfterOutput) termAt = now + *launch.termAfter;
                }
            } else if (!Drain(errFd, run.err)) {
                errFd = -1;
            }
        }
    }
    if (inFd >= 0) ::close(inFd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.duration = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}
