// Where the program limits PAPPL's clients (client-limits.h). PAPPL 1.3.1
// takes each connection with libcups's httpAcceptConnection (which calls
// accept), gives it a thread that waits for each request with
// httpWait(http, 30000), reads it with httpReadRequest and then httpUpdate
// until its header fields are in (libcups reads them with recv), and ends
// it with its own _papplClientDelete (exported, called through the symbol
// table). The program defines these functions (its own symbols come before
// the libraries'), does its part and passes each call on:
//  - accept, called from libcups, closes a connection past its host's
//    limit at once and takes the next one waiting instead (PAPPL logs that
//    it could not accept one when none is left), before PAPPL makes a
//    client and a thread of it; _papplClientDelete counts the connection
//    out;
//  - httpWait, called from PAPPL with its 30 s, waits kIdleSeconds, and
//    answers "nothing more" at once when the request before asked for the
//    connection to end (its answer flushed first);
//  - httpReadRequest and httpUpdate, called from PAPPL, set and clear the
//    request's header deadline (httpUpdate also notes whether the request
//    asks for its connection to end); recv fails with ETIMEDOUT once it passed,
//    so that libcups ends the request (and PAPPL the connection);
//  - recv, called from libcups on a thread that copies an arriving document
//    (state-file.cpp: no state is saved meanwhile), lets go of the copy
//    while it waits for the client's bytes (DocumentCopyPause): libcups
//    2.4.2 waits in recv on PAPPL's blocking connections, where PAPPL's copy
//    (and its raster pages, read through httpRead2) holds none of PAPPL's
//    locks, so that a save put off is made meanwhile and an upload that
//    trickles in holds no save off.
// Checked against PAPPL 1.3.1 with libcups 2.4.2 and 2.4.10 (Debian 12 and 13). They can
// go once PAPPL limits clients per host and bounds the time of a request's
// header; until then a test of many connections from one host tells
// whether they are in effect.
// These definitions must be part of the program, not of a library.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "corrections/library-next.h"
#include "server/client-limits.h"
#include "state/state-file.h"

namespace {

// Refusals one accept may make before it gives up for this round of
// PAPPL's loop.
constexpr int kMaxRefusalsPerAccept = 4096;

}  // namespace

extern "C" int accept(int listener, sockaddr* address, socklen_t* length) {
    using Accept = int (*)(int, sockaddr*, socklen_t*);
    static const auto next = LibraryNext<Accept>("accept");
    if (next == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    if (!InsideLibcups(__builtin_return_address(0))) return next(listener, address, length);
    // httpAcceptConnection, for PAPPL's listeners: a connection past its
    // host's limit is closed, and the next one waiting taken instead.
    for (int refused = 0;; ++refused) {
        if (refused > 0) {
            pollfd waiting{listener, POLLIN, 0};
            if (refused >= kMaxRefusalsPerAccept || ::poll(&waiting, 1, 0) != 1) {
                errno = ECONNREFUSED;
                return -1;
            }
        }
        http_addr_t peer{};
        socklen_t peerLength = sizeof peer;
        const int fd = next(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength);
        if (fd < 0) return fd;
        if (AdmitClient(HostOfAddress(&peer))) {
            if (address != nullptr && length != nullptr) {
                std::memcpy(address, &peer, std::min<socklen_t>(*length, peerLength));
                *length = peerLength;
            }
            return fd;
        }
        ::close(fd);
    }
}

extern "C" void _papplClientDelete(pappl_client_t* client) {
    static const auto next = LibraryNext<void (*)(pappl_client_t*)>("_papplClientDelete");
    if (next == nullptr) return;
    const std::string host = ClientHost(client);
    next(client);
    ReleaseClient(host);
}

extern "C" int httpWait(http_t* http, int msec) {
    static const auto next = LibraryNext<int (*)(http_t*, int)>("httpWait");
    if (next == nullptr) return 0;
    if (msec == kPapplIdleMilliseconds && InsidePappl(__builtin_return_address(0))) {
        if (TakeCloseAfterAnswer(http)) {
            httpFlushWrite(http);
            return 0;
        }
        msec = kIdleSeconds * 1000;
    }
    return next(http, msec);
}

extern "C" http_state_t httpReadRequest(http_t* http, char* resource, size_t size) {
    static const auto next = LibraryNext<http_state_t (*)(http_t*, char*, size_t)>("httpReadRequest");
    if (next == nullptr) return HTTP_STATE_ERROR;
    const bool fromPappl = InsidePappl(__builtin_return_address(0));
    if (fromPappl) StartHeaderDeadline();
    http_state_t state = next(http, resource, size);
    if (fromPappl && state == HTTP_STATE_ERROR) EndHeaderDeadline();
    return state;
}

extern "C" http_status_t httpUpdate(http_t* http) {
    static const auto next = LibraryNext<http_status_t (*)(http_t*)>("httpUpdate");
    if (next == nullptr) return HTTP_STATUS_ERROR;
    http_status_t status = next(http);
    if (status != HTTP_STATUS_CONTINUE && InsidePappl(__builtin_return_address(0))) {
        EndHeaderDeadline();
        const char* connection = httpGetField(http, HTTP_FIELD_CONNECTION);
        CloseAfterAnswer(http, WantsClose(httpGetVersion(http), connection != nullptr ? connection : ""));
    }
    return status;
}

extern "C" ssize_t recv(int fd, void* buffer, size_t size, int flags) {
    static const auto next = LibraryNext<ssize_t (*)(int, void*, size_t, int)>("recv");
    if (next == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    if (HeaderDeadlinePassed()) {
        errno = ETIMEDOUT;
        return -1;
    }
    if (HoldsDocumentCopy() && InsideLibcups(__builtin_return_address(0))) {
        DocumentCopyPause pause;
        return next(fd, buffer, size, flags);
    }
    return next(fd, buffer, size, flags);
}
