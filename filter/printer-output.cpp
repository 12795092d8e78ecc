#include "printer-output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kOutputFd = 1;
// Largest piece handed to one sendfile call, and the buffer of the plain
// read/write copy used where sendfile cannot write to standard output.
constexpr std::size_t kCopyChunk = 8 * 1024 * 1024;
constexpr std::size_t kCopyBufferSize = 1024 * 1024;
// What a pipe on standard output is widened to: a page then reaches the
// reader in pieces of this size instead of the default 64 KiB, with one
// wake-up of each side per piece. 1 MiB is what an unprivileged process may
// set by default (/proc/sys/fs/pipe-max-size).
constexpr int kOutputPipeSize = 1024 * 1024;

bool g_OutputFailed = false;
bool g_OutputPrepared = false;

// Widens standard output once, before the first bytes, when it is a pipe.
// Nothing depends on it: where the kernel refuses, the pipe stays as it is.
void PrepareOutput() {
    if (g_OutputPrepared) return;
    g_OutputPrepared = true;
    struct stat output {};
    if (::fstat(kOutputFd, &output) == 0 && S_ISFIFO(output.st_mode) &&
        ::fcntl(kOutputFd, F_GETPIPE_SZ) < kOutputPipeSize) {
        (void)::fcntl(kOutputFd, F_SETPIPE_SZ, kOutputPipeSize);
    }
}

// Tells the caller once that the printer connection failed.
void ReportOutputFailure(int error) {
    if (g_OutputFailed) return;
    g_OutputFailed = true;
    std::fprintf(stderr, "ERROR: Writing the print job to standard output failed: %s\n",
                 std::strerror(error));
}

// Handles a failed output call. Returns true when the call should be retried.
// A cancel request does not stop the output: what has begun is finished, so
// that the printer never sees a cut piece; the job loop acts on the request
// at its next safe point.
bool RetryAfter(int error) {
    if (error == EINTR) return true;
    if (error == EAGAIN) {
        pollfd output{kOutputFd, POLLOUT, 0};
        while (::poll(&output, 1, -1) < 0 && errno == EINTR) {
        }
        return true;
    }
    ReportOutputFailure(error);
    return false;
}

// Copies with read and write where sendfile is not available.
bool CopyWithBuffer(int fd, off_t offset) {
    static std::vector<char> buffer(kCopyBufferSize);
    for (;;) {
        ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got == 0;
        if (!WriteToPrinter(buffer.data(), static_cast<std::size_t>(got))) return false;
        offset += got;
    }
}

}  // namespace

bool WriteToPrinter(const void* data, std::size_t size) {
    PrepareOutput();
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t written = ::write(kOutputFd, bytes, size);
        if (written > 0) {
            bytes += written;
            size -= static_cast<std::size_t>(written);
        } else if (written == 0 || !RetryAfter(errno)) {
            if (written == 0) ReportOutputFailure(EIO);
            return false;
        }
    }
    return true;
}

bool CopyFileToPrinter(int fd) {
    PrepareOutput();
    off_t offset = 0;
    for (;;) {
        ssize_t sent = ::sendfile(kOutputFd, fd, &offset, kCopyChunk);
        if (sent > 0) continue;
        if (sent == 0) return true;
        if (errno == EINVAL || errno == ENOSYS) return CopyWithBuffer(fd, offset);
        if (!RetryAfter(errno)) return false;
    }
}
