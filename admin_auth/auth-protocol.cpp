// The request and answer of the password helper (see auth-protocol.h).
#include "auth-protocol.h"

// Turns a user name and a password into two NUL-terminated fields and back. The encoder refuses
// what the parser would not accept. The parser keeps no state between calls, so a caller passes
// everything received so far each time, and `request` is written only on Complete.
std::optional<std::string> EncodeAuthRequest(std::string_view user, std::string_view password) {
    if (user.empty() || user.size() > kMaxAuthUser || password.size() > kMaxAuthPassword) return std::nullopt;
    if (user.find('\0') != std::string_view::npos || password.find('\0') != std::string_view::npos) return std::nullopt;
    std::string bytes;
    bytes.reserve(user.size() + password.size() + 2);
    bytes.append(user).push_back('\0');
    bytes.append(password).push_back('\0');
    return bytes;
}

AuthParse ParseAuthRequest(std::string_view bytes, AuthRequest& request) {
    if (bytes.size() > kMaxAuthRequest) return AuthParse::Bad;
    const std::size_t userEnd = bytes.find('\0');
    if (userEnd == std::string_view::npos) {
        // 256 bytes without a NUL may still be a longest name; the 257th rules that out.
        return bytes.size() > kMaxAuthUser ? AuthParse::Bad : AuthParse::Incomplete;
    }
    if (userEnd == 0 || userEnd > kMaxAuthUser) return AuthParse::Bad;
    const std::string_view rest = bytes.substr(userEnd + 1);
    const std::size_t passwordEnd = rest.find('\0');
    if (passwordEnd == std::string_view::npos) {
        return rest.size() > kMaxAuthPassword ? AuthParse::Bad : AuthParse::Incomplete;
    }
    // For "bob\0pw\0", rest holds 3 bytes and passwordEnd is 2: 2 + 1 matches, one more byte is
    // Bad.
    if (passwordEnd > kMaxAuthPassword || passwordEnd + 1 != rest.size()) return AuthParse::Bad;
    request.user.assign(bytes.substr(0, userEnd));
    request.password.assign(rest.substr(0, passwordEnd));
    return AuthParse::Complete;
}
