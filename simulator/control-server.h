// The control interface: a few clients at once on a TCP port, each line a
// command (see control-commands.h), served by one thread.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "command-line.h"
#include "control-commands.h"
#include "log.h"
#include "stop-signal.h"
#include "unique-handle.h"

class ControlServer {
public:
    static constexpr std::size_t kMaxClients = 4;
    static constexpr std::size_t kMaxLineBytes = 256;
    // A client that sends nothing for so long is closed.
    static constexpr std::chrono::minutes kIdle{10};

    ControlServer(ControlContext context, Log& log) : context_(std::move(context)), log_(log) {}
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Binds and listens. Returns why it cannot, or "".
    [[nodiscard]] std::string Open(const Endpoint& endpoint);
    uint16_t port() const { return port_; }
    [[nodiscard]] std::string Start();
    void Stop();

private:
    struct Client {
        UniqueFd fd;
        std::string pending;  // bytes of a line not ended yet
        std::chrono::steady_clock::time_point lastSeen;
    };

    void Run();
    void Accept();
    // Reads what the client sent and answers its whole lines; false when
    // the client is to be closed.
    bool Serve(Client& client);

    ControlContext context_;
    Log& log_;
    UniqueFd listener_;
    uint16_t port_ = 0;
    StopSignal stop_;
    std::vector<Client> clients_;
    std::thread thread_;
};
