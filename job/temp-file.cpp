// The job's temporary files: created exclusively with mode 0600 in TMPDIR,
// never through a symlink, and removed by their owner on every path.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "temp-file.h"
#include "write-all.h"
#include "unique-handle.h"

namespace {

// Creates "<dir>/<stem>XXXXXX" with O_EXCL and mode 0600 (mkostemp).
// Returns the descriptor and stores the path in `owner`, or an invalid
// descriptor with `error` set.
UniqueFd CreateExclusive(const std::string& dir, std::string_view stem, TempFile& owner, std::string& error) {
    std::string path = dir;
    if (path.empty() || path.back() != '/') path += '/';
    path += stem;
    path += "XXXXXX";
    // mkostemp overwrites the six X's inside `path` itself, so afterwards `path` holds the real
    // name.
    UniqueFd fd(::mkostemp(path.data(), O_CLOEXEC));
    if (!fd) {
        error = "Unable to create a temporary file in \"" + dir + "\": " + std::strerror(errno);
        return fd;
    }
    // Ownership starts only once the file exists, so a failed creation leaves `owner` empty and
    // nothing is unlinked.
    owner = TempFile(path);
    return fd;
}

}  // namespace

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    // Without this test, self-assignment would delete the file still in use.
    if (this != &other) {
        if (!path_.empty()) ::unlink(path_.c_str());
        // Emptying `other` keeps its destructor from unlinking the file that now belongs here.
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

TempFile::~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

std::string TempDirectory() {
    const char* dir = std::getenv("TMPDIR");
    if (dir != nullptr && *dir != '\0') return dir;
    return "/tmp";
}

TempFile WriteTempFile(const std::string& dir, std::string_view stem, std::string_view contents,
                       std::string& error) {
    TempFile file;
    UniqueFd fd = CreateExclusive(dir, stem, file, error);
    if (!fd) return {};
    // Closing is checked too, because a file system may report a failed write only then.
    if (!WriteAll(fd.get(), contents) || fd.reset() != 0) {
        error = "Unable to write the temporary file \"" + file.path() + "\": " + std::strerror(errno);
        // Leaving destroys `file`, which unlinks the partly written file; the message has copied
        // its path by then.
        return {};
    }
    return file;
}

TempFile SpoolToTempFile(int in, const std::string& dir, std::string& error, const std::atomic<bool>& cancelled) {
    TempFile file;
    UniqueFd fd = CreateExclusive(dir, "zxcups-doc-", file, error);
    if (!fd) return {};
    std::string buffer(1 << 16, '\0');
    for (;;) {
        // Tested before each read, so between chunks of at most 64 KiB; `error` stays as it was.
        if (cancelled) return {};
        ssize_t got = ::read(in, buffer.data(), buffer.size());
        // An interrupted read goes back through the `cancelled` test, so a signal can end a
        // blocked wait.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = std::string("Unable to read the print data: ") + std::strerror(errno);
            return {};
        }
        // End of input; if nothing came before it, the result is an owned, empty file.
        if (got == 0) break;
        if (!WriteAll(fd.get(), std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
            error = "Unable to write the temporary file \"" + file.path() + "\": " + std::strerror(errno);
            return {};
        }
    }
    if (fd.reset() != 0) {
        error = "Unable to write the temporary file \"" + file.path() + "\": " + std::strerror(errno);
        return {};
    }
    return file;
}
