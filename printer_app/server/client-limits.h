// Limits on the server's clients, so that a slow or idle client does not
// starve the others. PAPPL 1.3.1 gives every connection a thread of its
// own, up to 10,000 of them from anyone, keeps an idle one for 30 s
// (its Keep-Alive header says 10) and waits for a request's header lines
// as long as they keep trickling in. The application (through the
// definitions in client-limits-guard.cpp):
//  - admits at most kMaxClientsPerHost connections from one address at a
//    time (a connection past it is closed at once) and kMaxClients in all
//    (PAPPL then accepts no more until one ends);
//  - closes a connection idle for kIdleSeconds between requests;
//  - gives a request kMaxHeaderSeconds for its request line and header
//    fields;
//  - ends a connection once its request is answered when the client asked
//    for that ("Connection: close", or HTTP/1.0 without "Keep-Alive"):
//    PAPPL 1.3.1 leaves it to libcups, and with libcups 2.4.10 (Debian 13;
//    seen in a sanitizer build) such a connection stayed open until it was
//    idle for kIdleSeconds, a thread and a place in its host's limit held
//    for nothing, and a client reading to the end waited that long.
// Clients of the local control socket (administrators) are not limited per
// host.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <string_view>

inline constexpr int kMaxClients = 512;
inline constexpr int kMaxClientsPerHost = 64;
inline constexpr int kIdleSeconds = 10;
inline constexpr int kMaxHeaderSeconds = 10;
// What PAPPL 1.3.1 waits for an idle connection's next request (ms).
inline constexpr int kPapplIdleMilliseconds = 30000;

// Sets the total limit on `system` and logs there.
void InstallClientLimits(pappl_system_t* system);

// The address `client` connected from, as text ("" for the local socket).
std::string ClientHost(pappl_client_t* client);
// The same of a peer address as accept gives it.
std::string HostOfAddress(http_addr_t* address);

// Counts a connection from `host` in. False when that host has
// kMaxClientsPerHost already (nothing counted). "" is always admitted.
[[nodiscard]] bool AdmitClient(const std::string& host);

// Counts an admitted connection from `host` out.
void ReleaseClient(const std::string& host);

// The header deadline of the request this thread reads: set as its request
// line is read, cleared once its header fields are in.
void StartHeaderDeadline();
void EndHeaderDeadline();
[[nodiscard]] bool HeaderDeadlinePassed();

// Whether a request whose header fields are in asks for its connection to
// end after the answer: its "Connection" field names "close" (a list of
// tokens, any case), or an HTTP/1.0 request does not name "keep-alive".
[[nodiscard]] bool WantsClose(http_version_t version, std::string_view connection);

// The connection this thread serves is to end once the current answer is
// out (set as a request's fields are in, taken as PAPPL waits for the next
// request).
void CloseAfterAnswer(http_t* http, bool close);
[[nodiscard]] bool TakeCloseAfterAnswer(http_t* http);
