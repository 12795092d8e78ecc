// Connecting to a printer; see socket-connect.h.
#include "devices/socket-connect.h"

#include <cups/cups.h>

SocketAddress SocketUriAddress(const std::string& uri, std::string& error) {
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    // Results below HTTP_URI_STATUS_OK are errors. A URI that parses but has an empty host is
    // refused too, as it leaves nothing to connect to.
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user, host,
                        sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK ||
        host[0] == '\0') {
        error = "The device URI " + uri + " names no printer";
        return {};
    }
    // Port 0 becomes 9100; a positive one is kept.
    return {host, std::to_string(port > 0 ? port : 9100)};
}
