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
#include "connection-settings.h"
#include "job-store.h"
#include "log.h"
#include "print-sink.h"
#include "printed-log.h"
#include "printer-model.h"
#include "read-gate.h"
#include "reply-writer.h"
#include "socket-input.h"
#include "stop-signal.h"
#include "unique-handle.h"

class Connection : public PrinterModel::Listener {
public:
    // Where a connection's jobs go: `store` and `printed` null when they
    // are checked, not kept.
    struct Output {
        JobStore* store = nullptr;
        PrintedLog* printed = nullptr;
    };

    Connection(UniqueFd socket, uint64_t id, std::string peer, PrinterModel& model, ReadGate& gate, Output output,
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
    // Sets up the faults met at a byte count of the job numbered `number`
    // (--drop-at-byte, --stall-at-byte), which starts at byte `start` of
    // the connection: the input stops at their counts.
    void MarkFaults(SocketInput& input, uint64_t start, uint64_t number);
    // Plays the byte faults set up whose count lies before byte `jobBytes`
    // of the job (the printer wants it, or a page ends there), each once:
    // a drop throws ReadError, a stall waits for the connection's end and
    // throws ReadError then.
    void PassJobByte(uint64_t jobBytes);
    // Records a side that printed.
    void SidePrinted(uint64_t number, const PageInfo& page, const std::string& name, const std::string& checksum);
    // Marks the connection for an abrupt close and stops it.
    void Drop();
    void Say(const std::string& text);

    UniqueFd socket_;
    const uint64_t id_;
    const std::string peer_;
    PrinterModel& model_;
    ReadGate& gate_;
    const Output output_;
    const ConnectionSettings settings_;
    Log& log_;

    StopSignal stop_;
    UnsolicitedFlags flags_;
    ReplyWriter writer_;
    std::atomic<bool> inJob_{false};
    std::atomic<bool> dropped_{false};
    std::atomic<bool> finished_{false};
    bool recordFailed_ = false;  // a side could not be recorded (logged once)

    // A fault at a byte count of the job being read.
    struct ByteFault {
        uint64_t at = 0;  // counted from the job's first byte
        bool pending = false;
    };
    ByteFault dropAt_, stallAt_;
    std::string faultJob_;  // " of job N", for the log
};
