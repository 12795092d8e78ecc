// zxfilter run for one job; see filter-process.h.
#include "jobs/filter-process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <vector>

#include "child-process.h"
#include "devices/device-job.h"
#include "job-name.h"
#include "jobs/job-files.h"
#include "jobs/job-setup.h"
#include "log/app-log.h"
#include "state/job-counts.h"
#include "write-all.h"

namespace {

// How often the watcher asks PAPPL whether the job was cancelled.
constexpr auto kCancelPoll = std::chrono::milliseconds(100);
constexpr std::size_t kCopyChunk = 1 << 16;
// zxfilter's message lines are cut to this many bytes.
constexpr std::size_t kMaxMessage = 1024;

// The log level of one of zxfilter's message lines, by its prefix.
pappl_loglevel_t MessageLevel(std::string_view line) {
    if (line.starts_with("ERROR:")) return PAPPL_LOGLEVEL_ERROR;
    if (line.starts_with("WARNING:")) return PAPPL_LOGLEVEL_WARN;
    if (line.starts_with("DEBUG:")) return PAPPL_LOGLEVEL_DEBUG;
    return PAPPL_LOGLEVEL_INFO;
}

// The copies of a "PAGE: <page> <copies>" line (the sides it printed), or 0
// for any other line.
int PrintedSides(std::string_view line) {
    constexpr std::string_view kPrefix = "PAGE: ";
    if (!line.starts_with(kPrefix)) return 0;
    std::size_t space = line.rfind(' ');
    if (space < kPrefix.size()) return 0;
    int copies = 0;
    for (char c : line.substr(space + 1)) {
        if (c < '0' || c > '9' || copies > 9999) return 0;
        copies = copies * 10 + (c - '0');
    }
    return copies;
}

}  // namespace

FilterProcess::~FilterProcess() {
    if (!finished_) (void)Finish();
}

std::string FilterProcess::Start(const PrinterJobSetup& setup) {
    std::string tmpDir = TempDirectory();
    if (std::string error = WriteJobFiles(setup.job.model, setup.rcText, setup.geometry, tmpDir, JobFileStem(), files_);
        !error.empty()) {
        return error;
    }
    int inPipe[2], outPipe[2];
    if (::pipe2(inPipe, O_CLOEXEC) != 0) return std::string("Unable to make a pipe: ") + std::strerror(errno);
    UniqueFd filterIn(inPipe[0]);
    input_.reset(inPipe[1]);
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return std::string("Unable to make a pipe: ") + std::strerror(errno);
    UniqueFd output(outPipe[0]);
    UniqueFd filterOut(outPipe[1]);
    int errPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) != 0) return std::string("Unable to make a pipe: ") + std::strerror(errno);
    UniqueFd messages(errPipe[0]);
    UniqueFd filterErr(errPipe[1]);
    duplex_ = setup.plan.duplex;
    NoteJobDuplex(job_, duplex_);

    const char* user = papplJobGetUsername(job_);
    const char* title = papplJobGetName(job_);
    ZxfilterStart start;
    start.files = &files_;
    start.owner = user != nullptr ? user : "";
    // The printer tells the job's own events by its name: the job's
    // number and this host come first.
    start.title = zxpjl::PrinterJobName(std::to_string(papplJobGetID(job_)), zxpjl::HostName(),
                                        title != nullptr ? title : "");
    start.tmpDir = tmpDir;
    start.outputTray = OutputTrayFor(setup.job.outputBin);
    start.stdinFd = filterIn.get();
    start.stdoutFd = filterOut.get();
    start.stderrFd = filterErr.get();
    // One "PAGE:" line for each side zxfilter prints, with its copies.
    start.pageLines = std::max(1, setup.job.plan.rcCopies);
    std::string error;
    std::atomic<pid_t> slot{0};
    pid_t pid = StartZxfilter(start, error, &slot);
    if (pid < 0) return error;
    {
        std::lock_guard guard(lock_);
        filterPid_ = pid;
    }
    LogJob(job_, PAPPL_LOGLEVEL_DEBUG, "zxfilter (pid %d): %s -rc %s -pi %s", static_cast<int>(pid),
           ZxfilterProgram().c_str(), files_.rc.path().c_str(), files_.paperInfoPath.c_str());
    copier_ = std::thread(&FilterProcess::CopyOutput, this, std::move(output));
    reporter_ = std::thread(&FilterProcess::ReadMessages, this, std::move(messages));
    watcher_ = std::thread(&FilterProcess::WatchCancel, this);
    return {};
}

bool FilterProcess::Write(const void* bytes, std::size_t size) {
    if (cancelled_ || !input_) return false;
    return WriteAll(input_.get(), std::string_view(static_cast<const char*>(bytes), size), &cancelled_);
}

// Sends everything zxfilter writes to the device. After a device error the
// rest is read and dropped, so that zxfilter never blocks.
void FilterProcess::CopyOutput(UniqueFd output) {
    std::vector<char> buffer(kCopyChunk);
    for (;;) {
        ssize_t got = ::read(output.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (deviceFailed_) continue;
        if (papplDeviceWrite(device_, buffer.data(), static_cast<std::size_t>(got)) < 0) deviceFailed_ = true;
    }
    if (!deviceFailed_) papplDeviceFlush(device_);
}

// Reads zxfilter's standard error to its end: each side it printed counts
// for the job as it is printed; every other line goes to the job's log.
void FilterProcess::ReadMessages(UniqueFd messages) {
    std::string line;
    bool cut = false;  // the rest of an over-long line is dropped
    auto flush = [&] {
        if (int sides = PrintedSides(line); sides > 0) {
            // A printer that reports its pages counts them itself.
            if (!DeviceCountsPages(device_)) AddPrintedSides(job_, sides, duplex_);
        } else if (!line.empty()) {
            LogJob(job_, MessageLevel(line), "zxfilter: %s", line.c_str());
        }
        line.clear();
        cut = false;
    };
    char buffer[4096];
    for (;;) {
        ssize_t got = ::read(messages.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (std::string_view rest(buffer, static_cast<std::size_t>(got)); !rest.empty();) {
            std::size_t end = rest.find('\n');
            std::string_view piece = rest.substr(0, end);
            if (!cut) {
                line.append(piece.substr(0, kMaxMessage - line.size()));
                cut = line.size() >= kMaxMessage;
            }
            if (end == std::string_view::npos) break;
            flush();
            rest.remove_prefix(end + 1);
        }
    }
    flush();
}

// Asks PAPPL every kCancelPoll whether the job was cancelled; then stops the
// renderer and, once zxfilter has a page, sends it SIGTERM so that it ends
// the job well-formed. (Before its first page zxfilter has written nothing;
// it then ends on the closed input.)
void FilterProcess::WatchCancel() {
    std::unique_lock guard(lock_);
    const auto started = std::chrono::steady_clock::now();
    while (!done_) {
        doneSignal_.wait_for(guard, kCancelPoll);
        if (done_) continue;
        bool late = timeLimit_.count() > 0 && std::chrono::steady_clock::now() - started >= timeLimit_;
        if (!late && !papplJobIsCanceled(job_)) continue;
        if (late) timedOut_ = true;
        cancelled_ = true;
        if (pid_t renderer = rendererPid_.load(); renderer > 0) ::kill(renderer, SIGTERM);
        if (pid_t renderer = evenRendererPid_.load(); renderer > 0) ::kill(renderer, SIGTERM);
        if (filterPid_ > 0 && pages_ > 0) ::kill(filterPid_, SIGTERM);
        LogJob(job_, PAPPL_LOGLEVEL_INFO, "Cancelling: zxfilter ends the job");
        break;
    }
}

std::string FilterProcess::Finish() {
    finished_ = true;
    input_.reset();
    pid_t pid;
    {
        std::lock_guard guard(lock_);
        pid = filterPid_;
    }
    // Wait for the end without reaping, so that the watcher never signals
    // a process id that was given to another process.
    if (pid > 0) {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
    }
    {
        std::lock_guard guard(lock_);
        filterPid_ = 0;
        done_ = true;
    }
    int status = pid > 0 ? WaitChild(pid) : 0;
    doneSignal_.notify_all();
    if (watcher_.joinable()) watcher_.join();
    if (copier_.joinable()) copier_.join();
    if (reporter_.joinable()) reporter_.join();
    files_ = JobFiles();
    if (pid <= 0) return "zxfilter did not start";
    if (deviceFailed_) return "Unable to send the job to the printer";
    if (status != 0) return "zxfilter failed (status " + std::to_string(status) + ")";
    return {};
}
