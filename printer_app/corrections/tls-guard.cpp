// PAPPL 1.3.1 keeps the key and certificate of its ipps connections where
// libcups keeps them by default: /etc/cups/ssl for root, CUPS's own, shared
// by every such server on the host (two starting at once could each write a
// key and leave the other's certificate with it). The program defines the
// libcups function PAPPL names that directory with (the program's own
// symbols come before the library's) and names the server's own one
// instead (tls-directory.h). This definition must be part of the program.
#include <cups/cups.h>
#include "corrections/library-next.h"

#include "server/tls-directory.h"

extern "C" int cupsSetServerCredentials(const char* path, const char* commonName, int autoCreate) {
    using SetCredentials = int (*)(const char*, const char*, int);
    static const auto next = LibraryNext<SetCredentials>("cupsSetServerCredentials");
    if (next == nullptr) return 0;
    if (path == nullptr) path = TlsDirectory();
    return next(path, commonName, autoCreate);
}
