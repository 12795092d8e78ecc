// One client of the print port: its status exchanges answered in order,
// its jobs read strictly and printed, unsolicited status sent as asked.
// Run() reads on the caller's thread; replies go through the connection's
// ReplyWriter. Stop and Drop may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "byte-source.h"
#include "job-store.h"
#include "log.h"
#include "print-sink.h"
#include "printer-model.h"
#include "reply-writer.h"
#include "socket-input.h"
#include "stop-signal.h"
#include "unique-handle.h"

struct ConnectionSettings {
    std::string model;
    bool noStatus = false;
    bool tonerReport = true;
    uint64_t readRate = 0;
    std::chrono::seconds idle{0};
    std::chrono::milliseconds pageTime{0};
};

class Connection : public PrinterModel::Listener {
public:
    // `store` null: jobs are checked, not kept.
    Connection(UniqueFd socket, uint64_t id, std::string peer, PrinterModel& model, JobStore* store,
               const ConnectionSettings& settings, Log& log);
    ~Connection() override;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Serves the client until it or the simulator ends the connection, and
    // closes it.
    void Run();
    // Ends the connection: its reads and waits stop.
    void Stop();
    // Closes the connection abruptly if a job is being read on it; true when one was.
    bool DropJob();
    bool finished() const { return finished_.load(); }

    void DeviceChanged(const DeviceReport& report) override;

private:
    // Answers the commands of one status exchange.
    void Answer(const std::vector<std::string>& lines);
    // Reads one job; false when the connection must close.
    bool ReadOneJob(ByteSource& source, SocketInput& input);
    // Marks the connection for an abrupt close and stops it.
    void Drop();
    void Say(const std::string& text);

    UniqueFd socket_;
    const uint64_t id_;
    const std::string peer_;
    PrinterModel& model_;
    JobStore* const store_;
    const ConnectionSettings settings_;
    Log& log_;

    StopSignal stop_;
    UnsolicitedFlags flags_;
    ReplyWriter writer_;
    std::atomic<bool> inJob_{false};
    std::atomic<bool> dropped_{false};
    std::atomic<bool> finished_{false};
};
