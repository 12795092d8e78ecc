// The backend's device URI: zxsocket://host[:port], port 9100 when none.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zxsocket {

inline constexpr std::string_view kScheme = "zxsocket";
inline constexpr int kDefaultPort = 9100;

struct DeviceUri {
    std::string host;  // a name, an IPv4 address or an IPv6 address (without brackets)
    int port = kDefaultPort;
};

// nullopt with `error` set when `uri` is not a zxsocket URI of this form.
std::optional<DeviceUri> ParseDeviceUri(std::string_view uri, std::string& error);

}  // namespace zxsocket
