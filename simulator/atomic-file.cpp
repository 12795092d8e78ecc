/*
 * Writes the contents to a uniquely named sibling of the target and renames it over the target
 * only after the write, sync and close have all succeeded, so a failure before the rename leaves
 * the old file as it was.
 */
#include "atomic-file.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "unique-handle.h"

std::string WriteFileAtomically(const std::string& path, std::string_view contents) {
    std::string temp = path + ".XXXXXX";
    UniqueFd fd(::mkstemp(temp.data()));
    if (!fd) return path + ": " + std::strerror(errno);
    auto fail = [&](const char* what) {
        // The message is built before the unlink, which could change errno.
        std::string error = std::string(what) + " " + temp + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return error;
    };
    std::size_t done = 0;
    while (done < contents.size()) {
        ssize_t wrote = ::write(fd.get(), contents.data() + done, contents.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return fail("cannot write");
        done += static_cast<std::size_t>(wrote);
    }
    if (::fsync(fd.get()) != 0) return fail("cannot sync");
    if (fd.reset() != 0) return fail("cannot close");
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail("cannot rename");
    return "";
}
