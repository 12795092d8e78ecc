// Child programs: started with fork and execve from an argument vector,
// never through a shell, and waited for.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "child-process.h"
#include "unique-handle.h"

// Starts a program with fork and execve, and tells the caller at once whether the program really
// began to run. StartChild prepares the pointer arrays, forks with SIGTERM blocked, and then reads
// a close-on-exec pipe: end of file means execve succeeded, an errno value means the child failed
// before it. A caller that gets a process id back passes it to WaitChild to collect the exit
// status. The environment helpers edit a plain list of entries that can serve as the child's
// environment, and FindProgram turns a bare name into a path.
extern char** environ;

namespace {

// Holds SIGTERM while it lives.
class HoldTerminate {
public:
    HoldTerminate() {
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        ::sigprocmask(SIG_BLOCK, &term, &previous_);
    }
    // Restores the earlier mask instead of just unblocking SIGTERM, so a caller that already had
    // it blocked keeps it so. A SIGTERM that arrived meanwhile is delivered from here on.
    ~HoldTerminate() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    HoldTerminate(const HoldTerminate&) = delete;
    HoldTerminate& operator=(const HoldTerminate&) = delete;

private:
    sigset_t previous_{};
};

// Pointers into `strings`, ending with nullptr, for execve.
std::vector<char*> Vector(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// In the child between fork and execve: only async-signal-safe calls.
[[noreturn]] void ExecChild(const ChildSpec& spec, char* const* argv, char* const* envp, int reportFd) {
    // Signals the filter handles or ignores get their defaults back.
    struct sigaction fallback {};
    // Ignored signals and the signal mask survive execve, so both are reset here. The handlers go
    // first: once the mask is emptied, a pending SIGTERM ends the child instead of running the
    // parent's handler in it.
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGTERM, &fallback, nullptr);
    ::sigaction(SIGPIPE, &fallback, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    bool ok = (spec.stdinFd < 0 || ::dup2(spec.stdinFd, 0) == 0) &&
              (spec.stdoutFd < 0 || ::dup2(spec.stdoutFd, 1) == 1) &&
              (spec.stderrFd < 0 || ::dup2(spec.stderrFd, 2) == 2);
    if (ok) ::execve(spec.path.c_str(), argv, envp);
    // Reached only when a dup2 or execve failed; errno is saved before write can change it.
    int error = errno;
    ssize_t ignored = ::write(reportFd, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

}  // namespace

std::vector<std::string> CurrentEnvironment() {
    std::vector<std::string> env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) env.emplace_back(*entry);
    return env;
}

void SetEnvEntry(std::vector<std::string>& env, const std::string& name, const std::string& value) {
    // The "=" keeps a name from matching a longer one: "PATH=" does not match "PATHEXT=x".
    std::string prefix = name + "=";
    for (std::string& entry : env) {
        if (entry.starts_with(prefix)) {
            entry = prefix + value;
            return;
        }
    }
    env.push_back(prefix + value);
}

void RemoveEnvEntry(std::vector<std::string>& env, const std::string& name) {
    std::string prefix = name + "=";
    std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(prefix); });
}

pid_t StartChild(const ChildSpec& spec, std::string& error, std::atomic<pid_t>* slot) {
    // Built before the fork, because allocating memory is not async-signal-safe in the child.
    std::vector<char*> argv = Vector(spec.args);
    std::vector<char*> envp = Vector(spec.env);
    // The child reports a failed execve through this pipe; a successful one
    // closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        error = std::string("Unable to start \"") + spec.path + "\": " + std::strerror(errno);
        return -1;
    }
    UniqueFd reportRead(report[0]);
    UniqueFd reportWrite(report[1]);

    pid_t pid;
    {
        HoldTerminate hold;
        pid = ::fork();
        if (pid == 0) ExecChild(spec, argv.data(), envp.data(), reportWrite.get());
        // Stored while SIGTERM is still blocked, so the handler cannot run between the fork and
        // this store.
        if (pid > 0 && slot != nullptr) slot->store(pid);
    }
    if (pid < 0) {
        error = std::string("Unable to start \"") + spec.path + "\": " + std::strerror(errno);
        return -1;
    }
    // The parent's copy of the write end must be closed, or the read below would never see end of
    // file.
    reportWrite.reset();
    int childError = 0;
    ssize_t got;
    do {
        got = ::read(reportRead.get(), &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    // A whole int means the program never ran: the child is reaped here and the slot cleared, so
    // that no stale id stays behind.
    if (got == static_cast<ssize_t>(sizeof childError)) {
        (void)WaitChild(pid);
        if (slot != nullptr) slot->store(0);
        error = std::string("Unable to run \"") + spec.path + "\": " + std::strerror(childError);
        return -1;
    }
    return pid;
}

int WaitChild(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 127;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by SIGTERM (15) gives 143.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 127;
}

std::string FindProgram(const std::string& name) {
    auto executable = [](const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
    };
    if (name.find('/') != std::string::npos) return executable(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    // An unset or empty PATH falls back to this fixed list.
    std::string_view dirs = (path != nullptr && *path != '\0') ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        std::size_t colon = dirs.find(':');
        std::string_view dir = dirs.substr(0, colon);
        std::string candidate;
        // An empty PATH element means the current directory: "/opt/bin::/bin" tries /opt/bin, then
        // ".", then /bin.
        candidate.append(dir.empty() ? std::string_view(".") : dir);
        candidate.push_back('/');
        candidate.append(name);
        if (executable(candidate)) return candidate;
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return {};
}
