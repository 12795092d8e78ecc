// The helper's listening socket (see listen-socket.h).
#include "listen-socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The first descriptor systemd passes.
constexpr int kFirstListenFd = 3;

// Reads a whole decimal number of the environment; -1 when unset or bad.
long EnvironmentNumber(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return -1;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // "3x" leaves `end` at the 'x' and gives -1. Overflow shows only in errno, which is why it is
    // cleared before the call.
    return errno != 0 || *end != '\0' || value < 0 ? -1 : value;
}

}  // namespace

// Has three results: an owner of descriptor 3, an empty owner with `error` set, or an empty owner
// with `error` untouched when nothing was passed to this process.
UniqueFd ActivatedSocket(std::string& error) {
    const long pid = EnvironmentNumber("LISTEN_PID");
    const long count = EnvironmentNumber("LISTEN_FDS");
    // Removed on every path once the numbers are read, so that no child process inherits them.
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    if (pid != static_cast<long>(getpid()) || count < 1) return {};
    if (count != 1) {
        error = "systemd passed " + std::to_string(count) + " sockets, not one.";
        return {};
    }
    int type = 0, listening = 0;
    socklen_t size = sizeof type;
    sockaddr_storage address{};
    socklen_t addressSize = sizeof address;
    // getsockopt writes the length back through `size`, so it is set again for the second call.
    // SO_ACCEPTCONN is nonzero only after listen().
    if (getsockopt(kFirstListenFd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM ||
        getsockopt(kFirstListenFd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &(size = sizeof listening)) != 0 ||
        listening == 0 || getsockname(kFirstListenFd, reinterpret_cast<sockaddr*>(&address), &addressSize) != 0 ||
        address.ss_family != AF_UNIX) {
        error = "the socket systemd passed is no listening local stream socket.";
        return {};
    }
    // The descriptor had to survive exec to get here; from now on it must not leak into another
    // program.
    fcntl(kFirstListenFd, F_SETFD, FD_CLOEXEC);
    return UniqueFd(kFirstListenFd);
}

UniqueFd BindSocket(const std::string& path, uid_t owner, std::string& error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating NUL must fit too, so a path as long as the array is refused.
    if (path.size() >= sizeof address.sun_path) {
        error = "the socket path " + path + " is too long.";
        return {};
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    struct stat existing {};
    // lstat judges a symbolic link itself, so a link is refused rather than followed to a socket.
    if (lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            error = path + " exists and is no socket.";
            return {};
        }
        // bind() fails on a path that exists, even when no process listens there any more.
        unlink(path.c_str());
    }
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        error = std::string("socket: ") + std::strerror(errno);
        return {};
    }
    // Made 0600 from the start: nobody may connect before it is given to
    // its owner.
    const mode_t oldMask = umask(0177);
    const int bound = bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int bindError = errno;
    // The mask holds for the whole process, so it is restored before either outcome returns;
    // bind's errno is saved first for the message.
    umask(oldMask);
    if (bound != 0) {
        error = "bind " + path + ": " + std::strerror(bindError);
        return {};
    }
    // A group of -1 leaves the group as it is. This comes before listen(), so no connection is
    // accepted while the owner is still root.
    if (geteuid() == 0 && owner != 0 && chown(path.c_str(), owner, static_cast<gid_t>(-1)) != 0) {
        error = "chown " + path + ": " + std::strerror(errno);
        unlink(path.c_str());
        return {};
    }
    if (listen(fd.get(), kMaxQueuedChecks) != 0) {
        error = "listen " + path + ": " + std::strerror(errno);
        unlink(path.c_str());
        return {};
    }
    return fd;
}
