// What zxprinter asks its password helper (zxprinter-auth) on the helper's
// local socket, and what it answers. A request is the user name, a NUL
// byte, the password and a NUL byte, nothing before or after; the answer is
// "yes\n" (the password is right and the user an administrator) or "no\n"
// (anything else). A request the helper does not take gets no answer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The longest user name and password a request carries, and so the
// longest request.
inline constexpr std::size_t kMaxAuthUser = 256;
inline constexpr std::size_t kMaxAuthPassword = 512;
inline constexpr std::size_t kMaxAuthRequest = kMaxAuthUser + 1 + kMaxAuthPassword + 1;

inline constexpr std::string_view kAuthYes = "yes\n";
inline constexpr std::string_view kAuthNo = "no\n";
inline constexpr std::size_t kMaxAuthAnswer = 4;

struct AuthRequest {
    std::string user, password;
};

// The bytes of a request; nothing when the user name is empty, a part is
// longer than its limit or holds a NUL byte.
[[nodiscard]] std::optional<std::string> EncodeAuthRequest(std::string_view user, std::string_view password);

enum class AuthParse {
    Incomplete,  // a request's beginning: more bytes may come
    Complete,    // a whole request, in `request`
    Bad,         // no request: too long, an empty user name, bytes after the end
};

// Parses the bytes of a request received so far.
[[nodiscard]] AuthParse ParseAuthRequest(std::string_view bytes, AuthRequest& request);
