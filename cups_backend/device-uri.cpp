// Reading zxsocket://host[:port]. The URI comes from the queue's
// configuration; anything unexpected in it is refused, not guessed at.
#include "device-uri.h"

namespace zxsocket {

namespace {

constexpr std::size_t kMaxHostBytes = 253;

// There is no '%' here, so percent-encoded host names are refused rather than decoded.
bool HostChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

// The dot allows an IPv4 tail, as in ::ffff:192.0.2.1. A zone such as %eth0 is refused.
bool Ipv6Char(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.'; }

}  // namespace

std::optional<DeviceUri> ParseDeviceUri(std::string_view uri, std::string& error) {
    const std::string prefix = std::string(kScheme) + "://";
    if (uri.substr(0, prefix.size()) != prefix) {
        error = "the device URI does not begin with " + prefix;
        return std::nullopt;
    }
    std::string_view rest = uri.substr(prefix.size());
    // One trailing slash is accepted; no path, query or user.
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);

    DeviceUri parsed;
    bool hasPort = false;
    std::string_view port;
    if (!rest.empty() && rest.front() == '[') {
        std::size_t close = rest.find(']');
        if (close == std::string_view::npos) {
            error = "the device URI has an IPv6 address without its closing bracket";
            return std::nullopt;
        }
        parsed.host = std::string(rest.substr(1, close - 1));
        for (char c : parsed.host) {
            if (!Ipv6Char(c)) {
                error = "the device URI's IPv6 address has a character it cannot have";
                return std::nullopt;
            }
        }
        rest.remove_prefix(close + 1);
        if (!rest.empty() && rest.front() != ':') {
            error = "the device URI has something after its address that is not a port";
            return std::nullopt;
        }
        // A bare colon counts as a port, so "[::1]:" is refused below for its empty number and
        // does not fall back to the default.
        hasPort = !rest.empty();
        if (hasPort) port = rest.substr(1);
    } else {
        // The first colon ends the host. An IPv6 address without brackets therefore fails:
        // "fe80::1" gives host "fe80" and port ":1", which is not a number.
        std::size_t colon = rest.find(':');
        parsed.host = std::string(rest.substr(0, colon));
        hasPort = colon != std::string_view::npos;
        if (hasPort) port = rest.substr(colon + 1);
        // This also refuses a path, a query or a user, since '/', '?' and '@' are not host
        // characters.
        for (char c : parsed.host) {
            if (!HostChar(c)) {
                error = "the device URI's host name has a character it cannot have";
                return std::nullopt;
            }
        }
    }
    if (parsed.host.empty() || parsed.host.size() > kMaxHostBytes) {
        error = "the device URI has no host, or one too long";
        return std::nullopt;
    }
    if (hasPort) {
        int value = 0;
        // At most five digits are read, so value stays at 99999 or less and cannot overflow before
        // the range check. Leading zeros are accepted: "00080" is port 80.
        bool digits = !port.empty() && port.size() <= 5;
        for (char c : port) {
            digits = digits && c >= '0' && c <= '9';
            if (digits) value = value * 10 + (c - '0');
        }
        if (!digits || value < 1 || value > 65535) {
            error = "the device URI's port is not a number from 1 to 65535";
            return std::nullopt;
        }
        parsed.port = value;
    }
    return parsed;
}

}  // namespace zxsocket
