// Names of accounts (see account-names.h).
#include "account-names.h"

#include <pwd.h>

#include <cctype>
#include <vector>

namespace {

// The longest plain name, and the buffer for one user database entry.
constexpr std::size_t kMaxPlainName = 64;
constexpr std::size_t kPasswdBuffer = 16384;

}  // namespace

bool IsPlainName(std::string_view text) {
    if (text.empty() || text.size() > kMaxPlainName) return false;
    // Bytes from 0x80 up are negative where char is signed, and isalnum is undefined for those,
    // hence the cast.
    for (char c : text) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) return false;
    }
    return true;
}

std::optional<UserIds> UserIdsOf(const std::string& name) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(kPasswdBuffer);
    // An unknown name gives 0 with `found` null, so both are tested; a failed lookup, such as an
    // entry too large for the buffer, also ends as nullopt.
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    return UserIds{entry.pw_uid, entry.pw_gid};
}

std::optional<uid_t> UserId(const std::string& name) {
    const std::optional<UserIds> ids = UserIdsOf(name);
    if (!ids) return std::nullopt;
    return ids->uid;
}

std::string LoggedName(const std::string& user) {
    for (char c : user) {
        // A newline here could split one log line in two. Bytes from 0x80 up pass, so UTF-8 names
        // are kept.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "(a name with control characters)";
    }
    return user;
}
