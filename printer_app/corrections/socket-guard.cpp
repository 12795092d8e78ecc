// The control socket's permissions. PAPPL trusts every client of its
// control socket as an administrator, and libcups binds local sockets with
// an empty umask, so that the socket is readable and writable by all. This
// definition stands in for the C library's bind (the program's symbols come
// before the libraries'): once a local socket is bound, and before it
// listens, it is given to root and the admin group (mode 0660), or to the
// server's own user alone (0600). No client can connect in between.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "corrections/library-next.h"
#include "server/access-policy.h"

extern "C" int bind(int fd, const sockaddr* address, socklen_t length) {
    using Bind = int (*)(int, const sockaddr*, socklen_t);
    static const Bind real = LibraryNext<Bind>("bind");
    if (real == nullptr) return -1;
    int status = real(fd, address, length);
    if (status != 0 || address == nullptr || address->sa_family != AF_UNIX || length <= sizeof(sa_family_t)) {
        return status;
    }
    const auto* local = reinterpret_cast<const sockaddr_un*>(address);
    std::string path(local->sun_path, ::strnlen(local->sun_path, sizeof local->sun_path));
    if (path.empty()) return status;  // an abstract socket has no file
    const AccessPolicy& policy = Access();
    bool shared = ::geteuid() == 0 && policy.adminGroupExists &&
                  ::fchownat(AT_FDCWD, path.c_str(), 0, policy.adminGid, AT_SYMLINK_NOFOLLOW) == 0;
    if (::fchmodat(AT_FDCWD, path.c_str(), shared ? 0660 : 0600, 0) != 0) {
        // A socket that cannot be closed to others is not used.
        ::unlink(path.c_str());
        errno = EACCES;
        return -1;
    }
    return status;
}
