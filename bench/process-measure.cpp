/*
 * Spawns the stages of a pipeline so that they run side by side, and measures them as one.
 * RunMeasured opens the outer streams, then starts each stage with a pipe to the next, carrying
 * that pipe's read end over to the following turn of the loop. Only then does it wait for the
 * children, taking failures and peak memory from what wait4 reports. A failed start ends the
 * spawning, but stages already running are still waited for.
 */
#include "process-measure.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>
#include <cstring>

#include "unique-handle.h"

namespace {

// A NULL-terminated array of C strings that points into `strings`.
std::vector<char*> CArray(const std::vector<std::string>& strings) {
    std::vector<char*> array;
    array.reserve(strings.size() + 1);
    // The pointers hold only while `strings` lives unchanged; the cast is there because
    // posix_spawnp takes non-const characters.
    for (const std::string& s : strings) array.push_back(const_cast<char*>(s.c_str()));
    array.push_back(nullptr);
    return array;
}

// The monotonic clock, in seconds.
double Now() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Owner of a posix_spawn file-action list.
class FileActions {
public:
    FileActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// Opens a file for a standard stream (close-on-exec; files are created with
// mode 0600). An empty path gives no descriptor: the stream is inherited.
UniqueFd OpenStream(const std::string& path, int flags) {
    if (path.empty()) return UniqueFd();
    return UniqueFd(::open(path.c_str(), flags | O_CLOEXEC, 0600));
}

// Describes a wait status that is not a clean exit.
std::string StatusText(const std::string& program, int status) {
    if (WIFSIGNALED(status)) return program + " died of signal " + std::to_string(WTERMSIG(status));
    return program + " exited with status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

Measurement RunMeasured(const MeasuredRun& run) {
    Measurement result;
    UniqueFd input = OpenStream(run.inputPath, O_RDONLY);
    UniqueFd output = OpenStream(run.outputPath, O_WRONLY | O_CREAT | O_TRUNC);
    UniqueFd error = OpenStream(run.errorPath, O_WRONLY | O_CREAT | O_TRUNC);
    if ((!run.inputPath.empty() && !input) || (!run.outputPath.empty() && !output) ||
        (!run.errorPath.empty() && !error)) {
        result.failure = std::string("cannot open the standard streams: ") + std::strerror(errno);
        return result;
    }
    std::vector<char*> environment = CArray(run.environment);

    std::vector<pid_t> pids;
    std::string startFailure;
    double start = Now();
    UniqueFd previousRead;  // read end of the pipe into the current stage
    for (std::size_t i = 0; i < run.stages.size(); ++i) {
        bool last = i + 1 == run.stages.size();
        UniqueFd nextRead;
        UniqueFd write;
        if (!last) {
            int fds[2];
            // Without close-on-exec a stage would inherit pipe ends it does not use, and a stray
            // write end keeps a reader from ever seeing end of file.
            if (::pipe2(fds, O_CLOEXEC) != 0) {
                startFailure = std::string("pipe: ") + std::strerror(errno);
                break;
            }
            nextRead.reset(fds[0]);
            write.reset(fds[1]);
        }
        FileActions actions;
        // With three stages, stage 0 reads the input file, stage 1 sits between the two pipes, and
        // stage 2 writes the output file.
        int in = i == 0 ? input.get() : previousRead.get();
        int out = last ? output.get() : write.get();
        if (in >= 0) ::posix_spawn_file_actions_adddup2(actions.get(), in, 0);
        if (out >= 0) ::posix_spawn_file_actions_adddup2(actions.get(), out, 1);
        if (error) ::posix_spawn_file_actions_adddup2(actions.get(), error.get(), 2);
        std::vector<char*> argv = CArray(run.stages[i]);
        pid_t pid = -1;
        int spawned = ::posix_spawnp(&pid, argv[0], actions.get(), nullptr, argv.data(), environment.data());
        // posix_spawnp returns the error number instead of setting errno.
        if (spawned != 0) {
            startFailure = run.stages[i][0] + ": " + std::strerror(spawned);
            break;
        }
        pids.push_back(pid);
        previousRead = std::move(nextRead);
    }
    // After a failed start this can still hold the read end of a running stage's output. Kept
    // open, it could leave that stage blocked on a full pipe and the wait below without an end.
    previousRead.reset();

    result.ok = startFailure.empty();
    result.failure = startFailure;
    // Spawning stops at the first failure, so pids[i] always belongs to stages[i].
    for (std::size_t i = 0; i < pids.size(); ++i) {
        int status = 0;
        rusage usage{};
        while (::wait4(pids[i], &status, 0, &usage) < 0 && errno == EINTR) {
        }
        // Peaks are compared, not added: stages of 3000 and 5000 KiB give 5000.
        if (usage.ru_maxrss > result.maxRssKiB) result.maxRssKiB = usage.ru_maxrss;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            // The first failure is the one reported; a failed start has already cleared `ok`, so
            // its message stays.
            if (result.ok) result.failure = StatusText(run.stages[i][0], status);
            result.ok = false;
        }
    }
    result.seconds = Now() - start;
    return result;
}
