// Limits on the server's clients (client-limits.h).
#include "server/client-limits.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <utility>
#include <unordered_map>

#include "log/app-log.h"
#include "text-case.h"

namespace {

// Counts connections per host in a table that threads share under g_mutex, and keeps a header
// deadline and a close mark per thread. The text from ClientHost or HostOfAddress is the table's
// key: each AdmitClient that counted a connection needs one ReleaseClient with the same text. The
// deadline and the mark take no lock, so they must be set and read on the same thread.
std::atomic<pappl_system_t*> g_system{nullptr};

// Connections admitted per host, and whether the host's refusal was logged
// since it last was below the limit.
struct HostCount {
    int connections = 0;
    bool refusalLogged = false;
};
std::mutex g_mutex;
std::unordered_map<std::string, HostCount> g_hosts;

using Clock = std::chrono::steady_clock;
thread_local Clock::time_point t_headerDeadline{};
thread_local bool t_headerDeadlineSet = false;
thread_local http_t* t_closeAfterAnswer = nullptr;

// Whether the comma-separated token list `list` holds `token` (any case).
bool HasToken(std::string_view list, std::string_view token) {
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        if (EqualNoCase(item, token)) return true;
        // Ends the loop after the last item: npos + 1 wraps to 0, so remove_prefix would drop
        // nothing and the loop would not end.
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

void InstallClientLimits(pappl_system_t* system) {
    papplSystemSetMaxClients(system, kMaxClients);
    g_system = system;
}

std::string ClientHost(pappl_client_t* client) {
    http_t* http = client != nullptr ? papplClientGetHTTP(client) : nullptr;
    return HostOfAddress(http != nullptr ? httpGetAddress(http) : nullptr);
}

std::string HostOfAddress(http_addr_t* address) {
    if (address == nullptr || httpAddrFamily(address) == AF_LOCAL) return {};
    char text[256] = "";
    // An address that gives no text becomes "?", not "", so such clients share one count instead
    // of passing as local ones.
    return httpAddrString(address, text, sizeof text) != nullptr ? text : "?";
}

bool AdmitClient(const std::string& host) {
    if (host.empty()) return true;
    bool logRefusal = false;
    {
        std::lock_guard lock(g_mutex);
        HostCount& count = g_hosts[host];
        if (count.connections < kMaxClientsPerHost) {
            ++count.connections;
            return true;
        }
        // exchange returns the old flag: with 64 connections open, the 65th logs a warning and the
        // 66th only a debug line, until ReleaseClient clears the flag.
        logRefusal = !std::exchange(count.refusalLogged, true);
    }
    if (pappl_system_t* system = g_system; system != nullptr) {
        LogSystem(system, logRefusal ? PAPPL_LOGLEVEL_WARN : PAPPL_LOGLEVEL_DEBUG,
                  "Closing a connection from %s: it has %d connections already.", host.c_str(), kMaxClientsPerHost);
    }
    return false;
}

void ReleaseClient(const std::string& host) {
    if (host.empty()) return;
    std::lock_guard lock(g_mutex);
    auto it = g_hosts.find(host);
    if (it == g_hosts.end()) return;
    // Dropping the entry at zero keeps the table to hosts that are connected now.
    if (--it->second.connections <= 0) g_hosts.erase(it);
    else it->second.refusalLogged = false;
}

void StartHeaderDeadline() {
    t_headerDeadline = Clock::now() + std::chrono::seconds(kMaxHeaderSeconds);
    t_headerDeadlineSet = true;
}

void EndHeaderDeadline() { t_headerDeadlineSet = false; }

bool HeaderDeadlinePassed() { return t_headerDeadlineSet && Clock::now() > t_headerDeadline; }

bool WantsClose(http_version_t version, std::string_view connection) {
    if (HasToken(connection, "close")) return true;
    // "close" has already won here; HTTP/1.0 with an empty field gives true, HTTP/1.1 with one
    // gives false.
    return version < HTTP_VERSION_1_1 && !HasToken(connection, "keep-alive");
}

void CloseAfterAnswer(http_t* http, bool close) {
    if (close) t_closeAfterAnswer = http;
    else if (t_closeAfterAnswer == http) t_closeAfterAnswer = nullptr;
}

bool TakeCloseAfterAnswer(http_t* http) {
    if (http == nullptr || t_closeAfterAnswer != http) return false;
    // Taking the mark clears it, so it ends one connection once.
    t_closeAfterAnswer = nullptr;
    return true;
}
