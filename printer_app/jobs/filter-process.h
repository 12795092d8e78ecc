// One run of zxfilter for one job: the per-job rc (and paper info) file, the
// pipe that feeds it pages, a thread that sends its output to the device, a
// thread that reads its messages (the sides it printed count as the job's
// impressions and sheets, unless the printer reports its own count; the
// rest goes to the job's log), and a watcher
// that turns an IPP Cancel-Job into SIGTERM.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "jobs/job-setup.h"
#include "unique-handle.h"

class FilterProcess {
public:
    FilterProcess(pappl_job_t* job, pappl_device_t* device) : job_(job), device_(device) {}
    ~FilterProcess();
    FilterProcess(const FilterProcess&) = delete;
    FilterProcess& operator=(const FilterProcess&) = delete;

    // Writes the job's files and starts zxfilter. Returns "" or a message.
    [[nodiscard]] std::string Start(const PrinterJobSetup& setup);

    // The device the job's output goes to.
    pappl_device_t* device() const { return device_; }

    // The descriptor that takes the PPM pages.
    int input() const { return input_.get(); }

    // Writes all of `bytes` to zxfilter. False when it cannot take them or
    // the job was cancelled.
    [[nodiscard]] bool Write(const void* bytes, std::size_t size);

    // Notes that a whole page went to zxfilter: from now on it cancels a
    // job well-formed on SIGTERM.
    void PageSent() { ++pages_; }
    long pages() const { return pages_; }

    // Raised when the job was cancelled (also when it ran out of time).
    const std::atomic<bool>& cancelled() const { return cancelled_; }

    // Ends the job as a cancel once it has run `seconds` (0: never); then
    // timedOut() is true.
    void SetTimeLimit(int seconds) { timeLimit_ = std::chrono::seconds(seconds); }
    bool timedOut() const { return timedOut_; }

    // The slot for the process id of a renderer feeding this job, which a
    // cancel stops too.
    std::atomic<pid_t>* rendererSlot() { return &rendererPid_; }
    std::atomic<pid_t>* evenRendererSlot() { return &evenRendererPid_; }  // a second renderer's

    // Ends the input, waits for zxfilter and for its output to reach the
    // device. Returns "" or a message.
    std::string Finish();

private:
    void CopyOutput(UniqueFd output);
    void ReadMessages(UniqueFd messages);
    void WatchCancel();

    pappl_job_t* job_;
    pappl_device_t* device_;
    JobFiles files_;
    UniqueFd input_;
    std::mutex lock_;  // guards filterPid_ against a kill after the wait
    pid_t filterPid_ = 0;
    std::atomic<pid_t> rendererPid_{0};
    std::atomic<pid_t> evenRendererPid_{0};
    std::atomic<long> pages_{0};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> deviceFailed_{false};
    std::atomic<bool> timedOut_{false};
    std::chrono::seconds timeLimit_{0};
    bool duplex_ = false;  // the job is two-sided: its sheets are its sides paired
    bool done_ = false;
    std::condition_variable doneSignal_;
    std::thread copier_, reporter_, watcher_;
    bool finished_ = false;
};
