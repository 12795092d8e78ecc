// The print port: accepts clients (a bounded number at once, one by
// default as on a real printer; the others wait in the listen backlog),
// each served by a Connection on a thread of its own, and goes offline and
// online.
// Offline, no socket listens, so connections are refused, while a bound
// socket that does not listen keeps the port for the simulator.
#pragma once

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "command-line.h"
#include "connection.h"
#include "job-store.h"
#include "log.h"
#include "printer-model.h"
#include "read-gate.h"
#include "stop-signal.h"
#include "unique-handle.h"

class PrintServer {
public:
    // SO_RCVBUF of every connection: a printer takes in a little at a time,
    // so a sender feels it stop reading soon.
    static constexpr int kReceiveBuffer = 128 * 1024;

    PrintServer(PrinterModel& model, ReadGate& gate, Connection::Output output, const ConnectionSettings& settings,
                uint32_t maxConnections, Log& log);
    ~PrintServer();
    PrintServer(const PrintServer&) = delete;
    PrintServer& operator=(const PrintServer&) = delete;

    // Binds the port, and listens unless `offline`. Returns why it cannot, or "".
    [[nodiscard]] std::string Open(const Endpoint& endpoint, bool offline);
    uint16_t port() const { return endpoint_.port; }

    // Starts accepting on a thread of its own.
    [[nodiscard]] std::string Start();

    // Refuses connections (offline) or accepts them again. Returns why it
    // cannot, or "".
    [[nodiscard]] std::string SetOffline(bool offline);

    // Closes abruptly every connection that is reading a job; false when none is.
    bool DropJobs();

    // Ends accepting and every connection, and waits for them.
    void Stop();

private:
    struct Entry {
        std::unique_ptr<Connection> connection;
        std::thread thread;
    };

    void Run();
    void Wake();
    // Makes the port listen or not, as asked last (on the accepting thread).
    void ApplyOffline();
    void Accept();
    // Joins the connections that have ended.
    void Reap();
    // True while as many connections are served as may be.
    bool Full();

    PrinterModel& model_;
    ReadGate& gate_;
    const Connection::Output output_;
    const ConnectionSettings settings_;
    const uint32_t maxConnections_;
    Log& log_;

    Endpoint endpoint_;
    UniqueFd holder_;    // bound, never listening: keeps the port
    UniqueFd listener_;  // listening while online
    UniqueFd wakeRead_, wakeWrite_;
    StopSignal stop_;
    std::thread thread_;
    uint64_t nextId_ = 1;

    std::mutex mutex_;
    std::condition_variable applied_;
    bool wantOffline_ = false;
    bool offline_ = false;
    std::string offlineError_;
    std::list<Entry> connections_;
};
