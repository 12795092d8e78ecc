/*
 * Runs programs for tests in two ways that share the same exec step in the child. One call feeds
 * the whole input and collects both outputs through pipes until the child ends. The other keeps
 * the child running in an object, so that a test can write to it, wait until it has read, signal
 * it and finally collect the results. There the outputs go to temporary files, so the child cannot
 * stall on a full output pipe that nobody is reading. File helpers and a self-deleting temporary
 * directory complete the set.
 */
#include "process-runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

extern char** environ;

namespace {

// Adds the flag to those already set instead of replacing them.
void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Replaces the child's standard descriptors and environment, then runs it.
[[noreturn]] void ExecChild(const std::string& path, const std::vector<std::string>& args,
                            const RunOptions& options) {
    ::signal(SIGPIPE, SIG_DFL);
    // Happens before execve, so a relative program path is resolved against the new directory. A
    // failure here exits with 127, just as a failed execve does.
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(127);
    // Runs after the fork, so the changes stay in the child; an entry without a value removes the
    // variable.
    for (const auto& [name, value] : options.env) {
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
    std::vector<std::string> copies = args;
    std::string argv0 = options.argv0.empty() ? path : options.argv0;
    std::vector<char*> argv{argv0.data()};
    for (auto& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execve(path.c_str(), argv.data(), environ);
    ::_exit(127);
}


}  // namespace

RunResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                     const RunOptions& options) {
    int inPipe[2], outPipe[2], errPipe[2];
    if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0 ||
        ::pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    int brokenPipe[2] = {-1, -1};
    // With its read end closed, this pipe makes the child's writes to standard output fail. The
    // normal output pipe then has no writer left once the child has started, so it ends at once
    // and the collected output stays empty.
    if (options.brokenStdout) {
        if (::pipe2(brokenPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        ::close(brokenPipe[0]);
    }
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(inPipe[0], 0);
        ::dup2(options.brokenStdout ? brokenPipe[1] : outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ExecChild(path, args, options);
    }
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (brokenPipe[1] >= 0) ::close(brokenPipe[1]);
    // A blocking write of a large input could wait for a child that is itself waiting for its full
    // output pipe to be read.
    SetNonBlocking(inPipe[1]);
    SetNonBlocking(outPipe[0]);
    SetNonBlocking(errPipe[0]);

    RunResult result;
    result.pid = pid;
    std::size_t sent = 0;
    int inFd = inPipe[1];
    // Closing at once lets a child that reads its input see the end instead of waiting.
    if (options.input.empty()) { ::close(inFd); inFd = -1; }
    int outFd = outPipe[0], errFd = errPipe[0];
    // Ignore SIGPIPE here: the child may stop reading its input early.
    struct sigaction ignore {}, previous {};
    // The signal setting belongs to the whole process, so the previous one is put back after the
    // child has been reaped.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    while (outFd >= 0 || errFd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
        if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
        if (::poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == inFd) {
                ssize_t w = ::write(inFd, options.input.data() + sent, options.input.size() - sent);
                if (w > 0) sent += static_cast<std::size_t>(w);
                // The child no longer reads: counting the rest as sent makes the next line close
                // the pipe and ends the feeding.
                if (w < 0 && errno != EAGAIN && errno != EINTR) sent = options.input.size();
                if (sent == options.input.size()) { ::close(inFd); inFd = -1; }
                continue;
            }
            char buffer[65536];
            // One read per round is enough, since poll reports the descriptor again while data is
            // left.
            ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
            std::string& sink = fds[i].fd == outFd ? result.out : result.err;
            if (r > 0) {
                sink.append(buffer, static_cast<std::size_t>(r));
            } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                ::close(fds[i].fd);
                (fds[i].fd == outFd ? outFd : errFd) = -1;
            }
        }
    }
    if (inFd >= 0) ::close(inFd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    ::sigaction(SIGPIPE, &previous, nullptr);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

namespace {

// mkstemp fills in the pattern and creates the file, which reserves the name. The caller has to
// delete the file.
std::string TempName(const char* tag) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zxrun-" + tag + ".XXXXXX";
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    ::close(fd);
    return pattern;
}

}  // namespace

// Both output files exist before the fork. Of the options only those used by the exec step count
// here; `input` and `brokenStdout` have no effect.
RunningProgram::RunningProgram(const std::string& path, const std::vector<std::string>& args,
                               const RunOptions& options)
    : outPath_(TempName("out")), errPath_(TempName("err")) {
    int inPipe[2];
    if (::pipe2(inPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Opened before the exec step changes directory, so a relative TMPDIR means the same place
        // to parent and child.
        int out = ::open(outPath_.c_str(), O_WRONLY | O_TRUNC);
        int err = ::open(errPath_.c_str(), O_WRONLY | O_TRUNC);
        ::dup2(inPipe[0], 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ExecChild(path, args, options);
    }
    ::close(inPipe[0]);
    input_ = inPipe[1];
    // A pipe of a single page: it is writable again only once the program
    // has read all of it, which WaitUntilInputRead waits for.
    (void)::fcntl(input_, F_SETPIPE_SZ, 4096);
}

// An unreaped child is killed and waited for, so none outlives the object. After Wait the pid may
// already belong to another process, hence the check.
RunningProgram::~RunningProgram() {
    if (!waited_) {
        ::kill(pid_, SIGKILL);
        (void)Wait();
    }
    ::unlink(outPath_.c_str());
    ::unlink(errPath_.c_str());
}

// Blocks while the pipe is full, so a long text returns only after the child has read part of it.
// If the child has closed its input, the rest is dropped silently.
void RunningProgram::Write(const std::string& bytes) {
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = ::write(input_, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<std::size_t>(w);
    }
    ::sigaction(SIGPIPE, &previous, nullptr);
}

int RunningProgram::Unread() const {
    int count = 0;
    if (input_ < 0 || ::ioctl(input_, FIONREAD, &count) != 0) return 0;
    return count;
}

// Returns false on a closed input or a timeout. An interrupted poll starts the full timeout again.
bool RunningProgram::WaitUntilInputRead(int timeoutMs) const {
    if (input_ < 0) return false;
    pollfd writable{input_, POLLOUT, 0};
    for (;;) {
        int ready = ::poll(&writable, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        // The byte count is checked too, because the request for a one-page pipe may fail, and a
        // larger pipe is writable with data still in it.
        return ready == 1 && (writable.revents & POLLOUT) != 0 && Unread() == 0;
    }
}

bool RunningProgram::CatchesAndSleeps(int signal) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    bool sleeping = false, catches = false;
    while (std::getline(status, line)) {
        if (line.rfind("State:", 0) == 0) sleeping = line.find('S') != std::string::npos;
        if (line.rfind("SigCgt:", 0) == 0) {
            // The mask is hexadecimal with signal n at bit n - 1: SIGTERM, 15, is bit 14, so a
            // mask of 4000 means it is caught.
            unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            catches = (mask >> (signal - 1)) & 1ULL;
        }
    }
    return sleeping && catches;
}

// Call this before Wait; a reaped child's pid may be given to another process.
void RunningProgram::Signal(int signal) { ::kill(pid_, signal); }

// Setting -1 makes a second call harmless, which matters because Wait calls this as well.
void RunningProgram::CloseInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
}

// Input is closed first, or a child that reads to the end would never exit. Call it once, as the
// child can be reaped only once.
RunResult RunningProgram::Wait() {
    CloseInput();
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    waited_ = true;
    RunResult result;
    result.pid = pid_;
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.out = ReadFileBytes(outPath_);
    result.err = ReadFileBytes(errPath_);
    return result;
}

// An unreadable file marks the test as failed but does not stop it; the caller gets an empty text.
std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed assertion leaves only this function, so the calling test goes on unless it checks
    // for the failure itself.
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zxtest.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Restore write permission that a test may have removed, then delete.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // is_directory follows links, so links are excluded to keep the permissions of directories
        // outside the tree unchanged.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    // The iteration does not visit the top directory itself, so it gets its permissions back
    // separately.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}
