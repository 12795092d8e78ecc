/*
 * Runs the control port on one thread. Run polls the stop signal, the listener and the clients
 * together; Serve splits what a client sent into lines and answers each before the next, and
 * Accept takes in new clients. Open must succeed before Start, since the loop polls the listener
 * it binds. clients_ needs no lock, because Stop touches it only after joining the thread.
 */
#include "control-server.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "net.h"
#include "start-thread.h"

ControlServer::~ControlServer() { Stop(); }

std::string ControlServer::Open(const Endpoint& endpoint) {
    std::string error;
    listener_ = BindSocket(endpoint, true, 0, error);
    if (!listener_) return error;
    port_ = LocalPort(listener_.get());
    return "";
}

std::string ControlServer::Start() {
    return StartThread(thread_, [this] { Run(); });
}

// May be called again, as the destructor does: a joined thread is skipped. It must not be called
// from the context's quit, which Serve runs on this very thread, as a thread cannot join itself.
void ControlServer::Stop() {
    stop_.Raise();
    if (thread_.joinable()) thread_.join();
    clients_.clear();
    listener_.reset();
}

void ControlServer::Accept() {
    UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!fd) return;
    // A fifth client gets one line saying why and is closed when `fd` goes out of scope.
    if (clients_.size() >= kMaxClients) {
        const std::string busy = "ERROR " + std::to_string(kMaxClients) + " control clients are connected\n";
        (void)::send(fd.get(), busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        return;
    }
    clients_.push_back({std::move(fd), "", std::chrono::steady_clock::now()});
}

// Reads at most 512 bytes a call and leaves the rest to the next poll, so one busy client cannot
// hold up the others. After "status\r\nqu" the status is answered and "qu" waits in `pending`.
bool ControlServer::Serve(Client& client) {
    char buffer[512];
    ssize_t got = ::recv(client.fd.get(), buffer, sizeof buffer, 0);
    if (got < 0) return errno == EAGAIN || errno == EINTR;
    if (got == 0) return false;
    client.lastSeen = std::chrono::steady_clock::now();
    client.pending.append(buffer, static_cast<std::size_t>(got));
    for (;;) {
        std::size_t end = client.pending.find('\n');
        if (end == std::string::npos) break;
        std::string line = client.pending.substr(0, end);
        client.pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ControlReply reply = RunControlCommand(line, context_);
        log_.Line("control: " + line + " -> " + reply.line);
        const std::string text = reply.line + "\n";
        // A client that cannot take one short line is not reading.
        if (::send(client.fd.get(), text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT) !=
            static_cast<ssize_t>(text.size())) {
            return false;
        }
        if (reply.quit) context_.quit();
    }
    // Whole lines are gone by now, so only an unfinished one is measured; many short lines in one
    // read are fine.
    if (client.pending.size() > kMaxLineBytes) {
        const std::string error = "ERROR line longer than " + std::to_string(kMaxLineBytes) + " bytes\n";
        (void)::send(client.fd.get(), error.data(), error.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        return false;
    }
    return true;
}

void ControlServer::Run() {
    while (!stop_.raised()) {
        // The stop signal is entry 0 and the listener entry 1, so client i is entry i + 2.
        std::vector<pollfd> fds{{stop_.fd(), POLLIN, 0}, {listener_.get(), POLLIN, 0}};
        for (const Client& client : clients_) fds.push_back({client.fd.get(), POLLIN, 0});
        // The one-second limit lets the idle check below run even when nothing arrives.
        if (::poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR) {
            log_.Line(std::string("control: cannot wait: ") + std::strerror(errno));
            return;
        }
        if (stop_.raised()) return;
        const auto now = std::chrono::steady_clock::now();
        std::vector<bool> keep(clients_.size(), true);
        for (std::size_t i = 0; i < clients_.size(); ++i) {
            if (fds[i + 2].revents != 0) keep[i] = Serve(clients_[i]);
            if (now - clients_[i].lastSeen > kIdle) keep[i] = false;
        }
        // Goes from the back, so an erase does not shift the entries still to be looked at.
        for (std::size_t i = clients_.size(); i-- > 0;) {
            if (!keep[i]) clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(i));
        }
        // Comes last: a client added sooner would have no entry in `fds`, and places just freed
        // count for the newcomer.
        if (fds[1].revents != 0) Accept();
    }
}
