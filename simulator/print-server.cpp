/*
 * One thread runs the loop in Run: it applies the offline state asked for, joins ended
 * connections, then sleeps in poll until a stop, a wake byte or a client comes. While it runs,
 * other threads leave the listener alone; SetOffline sets the wish under mutex_, writes to the
 * pipe and waits on applied_ for the result. Each client gets a Connection and a thread, held
 * together in connections_. Open must come before Start, and Stop joins the accepting thread
 * before it takes the connections.
 */
#include "print-server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "net.h"
#include "start-thread.h"

PrintServer::PrintServer(PrinterModel& model, ReadGate& gate, Connection::Output output,
                         const ConnectionSettings& settings, uint32_t maxConnections, Log& log)
    : model_(model),
      gate_(gate),
      output_(output),
      settings_(settings),
      maxConnections_(maxConnections),
      log_(log) {
    int fds[2];
    // Non-blocking at both ends: a full pipe must not hold up Wake, and Run empties it by reading
    // until nothing is left.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    wakeRead_.reset(fds[0]);
    wakeWrite_.reset(fds[1]);
}

PrintServer::~PrintServer() { Stop(); }

std::string PrintServer::Open(const Endpoint& endpoint, bool offline) {
    std::string error;
    holder_ = BindSocket(endpoint, false, kReceiveBuffer, error);
    if (!holder_) return error;
    endpoint_ = endpoint;
    // Asked for port 0, the system has picked one by now; the listener must bind that same number,
    // here and each time the port comes back online.
    endpoint_.port = LocalPort(holder_.get());
    offline_ = wantOffline_ = offline;
    if (!offline) {
        listener_ = BindSocket(endpoint_, true, kReceiveBuffer, error);
        if (!listener_) return error;
    }
    return "";
}

std::string PrintServer::Start() {
    return StartThread(thread_, [this] { Run(); });
}

void PrintServer::Wake() {
    const char byte = 1;
    (void)!::write(wakeWrite_.get(), &byte, 1);
}

std::string PrintServer::SetOffline(bool offline) {
    std::unique_lock lock(mutex_);
    wantOffline_ = offline;
    Wake();
    // The wait releases the mutex, which ApplyOffline needs. A failed bind ends it through
    // offlineError_, and a stop ends it because the accepting thread may already be gone.
    applied_.wait(lock, [&] { return offline_ == wantOffline_ || !offlineError_.empty() || stop_.raised(); });
    if (stop_.raised()) return "the simulator is ending";
    return std::exchange(offlineError_, std::string());
}

void PrintServer::ApplyOffline() {
    std::lock_guard lock(mutex_);
    if (wantOffline_ == offline_) return;
    if (wantOffline_) {
        listener_.reset();
        log_.Line("offline: connections to port " + std::to_string(endpoint_.port) + " are refused");
    } else {
        std::string error;
        listener_ = BindSocket(endpoint_, true, kReceiveBuffer, error);
        if (!listener_) {
            offlineError_ = error;
            // The request is withdrawn, so the next turn of the loop does not try the bind again;
            // offline_ is still true.
            wantOffline_ = true;
            applied_.notify_all();
            return;
        }
        log_.Line("online: accepting connections on port " + std::to_string(endpoint_.port));
    }
    offline_ = wantOffline_;
    model_.SetOffline(offline_);
    applied_.notify_all();
}

bool PrintServer::DropJobs() {
    std::lock_guard lock(mutex_);
    bool any = false;
    // DropJob stands first, so it is called on every connection even once `any` is true.
    for (Entry& entry : connections_) any = entry.connection->DropJob() || any;
    return any;
}

void PrintServer::Reap() {
    std::list<Entry> ended;
    {
        std::lock_guard lock(mutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            auto next = std::next(it);
            if (it->connection->finished()) ended.splice(ended.end(), connections_, it);
            it = next;
        }
    }
    // Joined after the mutex is released, so a thread slow to end does not hold up SetOffline or
    // DropJobs.
    for (Entry& entry : ended) entry.thread.join();
}

void PrintServer::Accept() {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    UniqueFd socket(::accept4(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC));
    if (!socket) {
        if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) {
            log_.Line(std::string("cannot accept a connection: ") + std::strerror(errno));
        }
        return;
    }
    const std::string peer = AddressText(address);
    std::lock_guard lock(mutex_);
    Entry entry;
    entry.connection =
        std::make_unique<Connection>(std::move(socket), nextId_++, peer, model_, gate_, output_, settings_, log_);
    // The pointer stays good when the entry moves into the list, because the Connection is on the
    // heap.
    Connection* connection = entry.connection.get();
    std::string error = StartThread(entry.thread, [this, connection] {
        connection->Run();
        Wake();  // so that the accepting thread joins it
    });
    if (!error.empty()) {
        log_.Line("cannot serve a connection: " + error);
        return;
    }
    connections_.push_back(std::move(entry));
}

bool PrintServer::Full() {
    std::lock_guard lock(mutex_);
    return connections_.size() >= maxConnections_;
}

void PrintServer::Run() {
    for (;;) {
        ApplyOffline();
        Reap();
        // At the bound the listener is not looked at: further clients wait
        // in its backlog, connected but not read, and are taken in the
        // order they came once a connection has ended (its thread wakes
        // this one to reap it).
        pollfd fds[3] = {{stop_.fd(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}, {listener_.get(), POLLIN, 0}};
        const nfds_t count = listener_ && !Full() ? 3 : 2;
        if (::poll(fds, count, -1) < 0 && errno != EINTR) {
            log_.Line(std::string("cannot wait for connections: ") + std::strerror(errno));
            return;
        }
        if (stop_.raised()) return;
        if (fds[1].revents != 0) {
            char drain[64];
            // Emptied before the loop goes back to ApplyOffline and Reap, which then see every
            // change announced by these bytes.
            while (::read(wakeRead_.get(), drain, sizeof drain) > 0) {}
        }
        if (count == 3 && fds[2].revents != 0) Accept();
    }
}

void PrintServer::Stop() {
    {
        // Raised under the mutex so that SetOffline cannot check stop_ and then miss the
        // notification.
        std::lock_guard lock(mutex_);
        stop_.Raise();
        applied_.notify_all();
    }
    // After this no connection can be added. A second call, as from the destructor, finds nothing
    // left to join.
    if (thread_.joinable()) thread_.join();
    std::list<Entry> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(connections_);
    }
    // All are told to stop before the first join, so they end side by side.
    for (Entry& entry : all) entry.connection->Stop();
    for (Entry& entry : all) {
        if (entry.thread.joinable()) entry.thread.join();
    }
    listener_.reset();
    holder_.reset();
}
