// Where the program checks every IPP request before libcups parses it.
// PAPPL 1.3.1 reads a request in _papplClientProcessHTTP by calling libcups's
// ippRead(client->http, client->request) until it returns IPP_STATE_DATA,
// and libcups 2.4.2 parses it at once, collections recursively with no
// bound (a collection nested 8,000 deep overflows a client thread's stack
// and ends the server). The program defines ippRead (its own symbols come
// before the libraries'): a call from PAPPL reads the request through the
// application's check (ipp-request-refusal.h); every other call (libcups's
// own clients, the program's sub-commands) goes to libcups unchanged.
// Checked against PAPPL 1.3.1 and libcups 2.4.2 (Debian 12 and 13). It can go
// once PAPPL bounds requests itself (a PAPPL that reads requests with
// something other than ippRead also leaves it unused: InstallRequestCheck
// finds the program's definition, so a test of a deep request tells).
// This definition must be part of the program, not of a library.

#include "corrections/library-next.h"
#include "server/ipp-request-refusal.h"

extern "C" ipp_state_t ippRead(http_t* http, ipp_t* ipp) {
    static const auto next = LibraryNext<ipp_state_t (*)(http_t*, ipp_t*)>("ippRead");
    if (next == nullptr) return IPP_STATE_ERROR;
    if (http == nullptr || ipp == nullptr || !InsidePappl(__builtin_return_address(0)) ||
        ippGetState(ipp) != IPP_STATE_IDLE) {
        return next(http, ipp);
    }
    return ReadCheckedIppRequest(http, ipp);
}
