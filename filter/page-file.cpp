/*
 * Gathers the bytes of one page in memory and writes them to an exclusively created file in large
 * pieces. The open descriptor stands for the file's existence: without it, writing, sending and
 * removing do nothing. A failed write sets a lasting flag that makes later writes and flushes
 * return false.
 */
#include "page-file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "printer-output.h"
#include "zxfiletool.h"

namespace {

// Rows are gathered into writes of this size instead of one write per row.
constexpr std::size_t kWriteBufferSize = 1024 * 1024;

}  // namespace

PageFile::PageFile(uint64_t number)
    : path_("/tmp/ec_tmppage_" + std::to_string(::getpid()) + "_" + std::to_string(number)) {
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        createError_ = errno;
        return;
    }
    fd_.reset(fd);
    buffer_.reserve(kWriteBufferSize);
}

PageFile::~PageFile() { Remove(); }

void PageFile::Remove() {
    // No descriptor means the file was not created here or is already gone, so a path that open
    // refused is not unlinked.
    if (!fd_) return;
    fd_.reset();
    ::unlink(path_.c_str());
}

bool PageFile::Write(const void* data, std::size_t size) {
    if (failed_ || !fd_) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Flushing before the append keeps the buffer within its reserved size and the bytes in order.
    if (buffer_.size() + size > kWriteBufferSize && !Flush()) return false;
    if (size >= kWriteBufferSize) {
        // Too large to gather: write it straight through.
        buffer_.assign(bytes, bytes + size);
        return Flush();
    }
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    return true;
}

bool PageFile::Flush() {
    if (failed_ || !fd_) return false;
    std::size_t done = 0;
    while (done < buffer_.size()) {
        // write may take only part of the data; the next round continues after the bytes already
        // accepted.
        ssize_t written = ::write(fd_.get(), buffer_.data() + done, buffer_.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            failed_ = true;
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    buffer_.clear();
    return !failed_;
}

void PageFile::SendAndRemove() {
    if (!fd_) return;
    (void)Flush();
    // The copy reads the descriptor, so the buffer has to be flushed before it and the file
    // removed only after it.
    if (!CopyFileToPrinter(fd_.get())) WriteDebugLog("Write error\n");
    Remove();
}
