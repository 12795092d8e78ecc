// A real CUPS scheduler on a private configuration, for tests that print
// through the queue's PPD and zxfilter-cups to a file device.
//
// cupsd runs filters as the unprivileged user "lp" (it refuses root), so
// everything the job needs (filters, zxfilter, model data) is copied into a
// private tree that user can read. The tree lives directly under /tmp to
// keep the scheduler's socket path short.
#pragma once

#include <string>
#include <vector>

#include "cups-test-support.h"

// The scheduler with its private tree; stopped and removed on every path
// the test controls, and stopped by the kernel should the test die.
class Scheduler {
public:
    // The resolution zxfilter-cups renders at in this scheduler's jobs.
    static constexpr int kDpi = 150;

    Scheduler() = default;
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;
    ~Scheduler();

    // Makes the private tree and starts cupsd on it; false with `error`
    // when it cannot.
    bool Start(std::string& error);

    std::string Socket() const { return root_ + "/cups.sock"; }
    int Port() const { return port_; }
    std::string TempDirPath() const { return root_ + "/spool/tmp"; }
    std::string Path(const std::string& name) const { return root_ + "/" + name; }
    std::string Log() const { return cupsd_.Log(); }

    // Runs a CUPS client program against this scheduler.
    RunResult Client(const std::string& program, std::vector<std::string> args) const;

    // Adds a queue that writes its jobs to the file `device`.
    void AddQueue(const std::string& name, const std::string& device) const;

    // Submits `file` and returns the job id ("queue-n").
    std::string Print(const std::string& queue, const std::string& title, const std::string& file,
                      const std::vector<std::string>& options) const;

    // Adds a queue that writes its jobs into the named pipe `fifo`, which
    // the test reads at its own pace.
    void AddPipeQueue(const std::string& name, const std::string& fifo) const;

    // True when the error log has `text` in a line of job `id`.
    bool JobLogged(const std::string& id, const std::string& text) const;

    // Waits (bounded) until job `id` is among the completed jobs.
    bool WaitCompleted(const std::string& id) const;

private:
    std::string root_;
    CupsdProcess cupsd_;
    int port_ = 0;
};

// One HTTP/1.0 exchange with the scheduler on 127.0.0.1: the whole response.
std::string HttpExchange(int port, const std::string& request);

// Sets the defaults of `queue` the way the web interface's "Set Default
// Options" form does. Returns the page that came back.
std::string SetDefaultsOnTheWeb(int port, const std::string& queue, const std::string& form);
