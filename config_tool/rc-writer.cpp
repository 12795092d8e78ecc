// Writing the rc file: the canonical form, and the replacement of the old
// file that never leaves the rc path without a complete file.
// Contract checks stay on in every build.
#undef NDEBUG
#include "config-tool.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "unique-handle.h"
#include "write-all.h"

namespace {

// Ignores SIGXFSZ while it lives, so that a write past the file-size limit
// fails with an error the rewrite can handle instead of ending the process.
class IgnoreFileSizeSignal {
public:
    IgnoreFileSizeSignal() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGXFSZ, &ignore, &previous_);
    }
    ~IgnoreFileSizeSignal() { ::sigaction(SIGXFSZ, &previous_, nullptr); }
    IgnoreFileSizeSignal(const IgnoreFileSizeSignal&) = delete;
    IgnoreFileSizeSignal& operator=(const IgnoreFileSizeSignal&) = delete;

private:
    struct sigaction previous_ {};
};

// Removes a file the rewrite created unless it is released first.
class CreatedFile {
public:
    explicit CreatedFile(std::string path) : path_(std::move(path)) {}
    ~CreatedFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    CreatedFile(const CreatedFile&) = delete;
    CreatedFile& operator=(const CreatedFile&) = delete;
    void release() { path_.clear(); }

private:
    std::string path_;
};

// The directory part of `path` with its trailing '/', empty for a bare name.
std::string DirectoryPrefix(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Flushes the directory entry changes of `dirPrefix` to disk. Best effort:
// the new file is complete whether or not this succeeds.
void SyncDirectory(const std::string& dirPrefix) {
    std::string dir = dirPrefix.empty() ? "." : dirPrefix;
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) (void)::fsync(fd.get());
}

// Writes `contents` to a new exclusive file next to the rc file, gives it the
// owner, group and mode of `old`, syncs and closes it. Returns its path, or
// an empty string (with nothing left behind) on any failure.
std::string WriteReplacement(const std::string& rcPath, const struct stat& old, const std::string& contents) {
    std::string tempPath = DirectoryPrefix(rcPath) + ".zxrc.XXXXXX";
    // mkostemp creates the file with O_EXCL and mode 0600, so it never
    // follows or reuses an existing name.
    UniqueFd fd(::mkostemp(tempPath.data(), O_CLOEXEC));
    if (!fd) return {};
    CreatedFile created(tempPath);

    if (!WriteAll(fd.get(), contents)) return {};
    struct stat now {};
    if (::fstat(fd.get(), &now) != 0) return {};
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        ::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
        return {};
    }
    if (::fchmod(fd.get(), old.st_mode & 07777) != 0) return {};
    if (::fsync(fd.get()) != 0) return {};
    if (fd.reset() != 0) return {};
    created.release();
    return tempPath;
}

}  // namespace

int RewriteRcFile(const std::string& rcPath, const std::string& contents) {
    IgnoreFileSizeSignal ignoreFileSize;
    const std::string backupPath = rcPath + ".old";

    // The owner, group and mode to keep: those of the file that was read.
    // Only a regular file is replaced (never a device such as /dev/null).
    struct stat old {};
    if (::stat(rcPath.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) {
        return static_cast<int>(PrintError(ERR_OPEN_FILE, rcPath.c_str()));
    }

    // The backup is a second name for the old file, so the rc path keeps it
    // until the new file replaces it. A stale backup from an earlier run is
    // removed first; unlink never follows a symlink, and link never writes
    // through one. Whatever cannot be removed makes the link fail.
    (void)::unlink(backupPath.c_str());
    if (::link(rcPath.c_str(), backupPath.c_str()) != 0) {
        return static_cast<int>(PrintError(ERR_OPEN_FILE, backupPath.c_str()));
    }
    CreatedFile backup(backupPath);

    std::string tempPath = WriteReplacement(rcPath, old, contents);
    if (tempPath.empty()) return static_cast<int>(PrintError(ERR_OPEN_FILE, rcPath.c_str()));
    if (::rename(tempPath.c_str(), rcPath.c_str()) != 0) {
        ::unlink(tempPath.c_str());
        return static_cast<int>(PrintError(ERR_OPEN_FILE, rcPath.c_str()));
    }
    SyncDirectory(DirectoryPrefix(rcPath));
    return 0;  // `backup` removes the ".old" name on the way out.
}
