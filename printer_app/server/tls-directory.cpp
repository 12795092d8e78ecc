// The server's own TLS directory; see tls-directory.h.
#include "server/tls-directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

std::string& Directory() {
    static std::string directory;
    return directory;
}

}  // namespace

std::string UseTlsDirectory(const std::string& statePath) {
    constexpr std::string_view kStateSuffix = ".state";
    std::string directory = statePath;
    if (directory.ends_with(kStateSuffix)) directory.resize(directory.size() - kStateSuffix.size());
    directory += ".tls";
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        return "Unable to make " + directory + ": " + std::strerror(errno);
    }
    // Only a directory of this user's that nobody else may read: never one
    // that a link or another user put there.
    struct stat info {};
    if (::lstat(directory.c_str(), &info) != 0) return "Unable to use " + directory + ": " + std::strerror(errno);
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        return directory + " is not a private directory of this user";
    }
    Directory() = directory;
    return {};
}

const char* TlsDirectory() { return Directory().empty() ? nullptr : Directory().c_str(); }
