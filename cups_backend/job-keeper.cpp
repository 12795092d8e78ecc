// The job's bytes kept for sending it again; see job-keeper.h.
#include "job-keeper.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "temp-file.h"
#include "write-all.h"

namespace zxsocket {

namespace {

// An exclusive 0600 file in `dir` that has no name: O_TMPFILE where the
// file system has it, else a new file whose name is removed at once.
UniqueFd UnnamedFile(const std::string& dir, std::string& error) {
    // With O_TMPFILE, O_EXCL keeps the file from being given a name later. It is opened for both
    // ways because Keep writes it and ReadAt reads it.
    UniqueFd fd(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600));
    if (fd) return fd;
    std::string path = dir + "/zxsocket-XXXXXX";
    // mkostemp writes the chosen name over the X's, so it needs a writable copy that ends in a
    // null byte.
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    fd.reset(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd) {
        error = "cannot create a file in " + dir + ": " + std::strerror(errno);
        return fd;
    }
    ::unlink(name.data());
    return fd;
}

}  // namespace

// own_ stays empty, so the caller's descriptor is not closed here.
JobKeeper JobKeeper::ForFile(int file) {
    JobKeeper keeper;
    keeper.fd_ = file;
    keeper.isFile_ = true;
    return keeper;
}

// own_ closes the file; fd_ is just its number and must be reset along with it, as Keep does.
JobKeeper JobKeeper::ForStream(std::string& error) {
    JobKeeper keeper;
    keeper.own_ = UnnamedFile(TempDirectory(), error);
    keeper.fd_ = keeper.own_.get();
    return keeper;
}

bool JobKeeper::Keep(std::string_view bytes, std::string& error) {
    if (isFile_ || fd_ < 0) return fd_ >= 0;
    // size_ never exceeds kMaxKeptBytes, so this subtraction cannot wrap, as adding the sizes
    // might.
    if (bytes.size() > kMaxKeptBytes - size_) {
        error = "the job is larger than " + std::to_string(kMaxKeptBytes >> 20) + " MiB";
    } else if (!WriteAll(fd_, bytes)) {
        error = std::string("cannot write the kept job: ") + std::strerror(errno);
    } else {
        size_ += bytes.size();
        return true;
    }
    // A copy with a gap is of no use for sending again, so the whole file goes and kept() turns
    // false.
    own_.reset();
    fd_ = -1;
    return false;
}

// pread leaves the file position alone, so Keep goes on appending, and the pump's own reading of a
// job file is not moved. A short read succeeds with `out` cut to what came.
bool JobKeeper::ReadAt(std::uint64_t offset, std::size_t size, std::string& out) const {
    out.resize(size);
    for (;;) {
        ssize_t got = fd_ < 0 ? -1 : ::pread(fd_, out.data(), size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            out.clear();
            return false;
        }
        out.resize(static_cast<std::size_t>(got));
        return true;
    }
}

}  // namespace zxsocket
