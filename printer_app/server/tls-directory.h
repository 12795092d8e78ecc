// Where the server keeps the key and certificate of its ipps connections:
// a directory of its own beside the state file (mode 0700), instead of
// libcups's directory, which is CUPS's own /etc/cups/ssl for root and
// which every such server on the host would share.
#pragma once

#include <string>

// Makes the directory for the state file `statePath` ("x.state" keeps its
// credentials in "x.tls/") and uses it from now on. Returns "" or why not:
// the server then keeps libcups's directory.
[[nodiscard]] std::string UseTlsDirectory(const std::string& statePath);

// The directory in use, or nullptr for libcups's.
const char* TlsDirectory();
