/*
 * Reads a descriptor as a byte stream, through a buffer for single characters and directly into
 * the caller's memory for blocks. Both ways share the buffer position and end in ReadSome, where
 * the end of input or a read error is remembered for good.
 */
#include "page-input.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "terminate-signal.h"

namespace {

// Small reads (header bytes) go through a buffer of this size; large ones go
// straight into the caller's memory.
constexpr std::size_t kInputBufferSize = 64 * 1024;

}  // namespace

PageInput::PageInput(int fd, bool owned) : fd_(fd), owned_(owned), buffer_(kInputBufferSize) {
    struct stat info {};
    // Regular files and block devices are read without waiting first, and so is a descriptor that
    // fstat cannot describe.
    waitable_ = ::fstat(fd, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode);
}

PageInput::~PageInput() {
    if (owned_ && fd_ >= 0) ::close(fd_);
}

std::size_t PageInput::ReadSome(uint8_t* dest, std::size_t size) {
    while (!ended_) {
        if (waitable_) WaitForDescriptor(fd_, POLLIN);
        ssize_t got = ::read(fd_, dest, size);
        if (got > 0) return static_cast<std::size_t>(got);
        // An interrupted or not yet ready read is not the end: unless the termination check
        // throws, the read is tried again.
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            ThrowIfTerminated();
            continue;
        }
        // End of the input, or a read error that ends it.
        ended_ = true;
    }
    return 0;
}

int PageInput::GetChar() {
    if (position_ == length_) {
        position_ = 0;
        length_ = ReadSome(buffer_.data(), buffer_.size());
        if (length_ == 0) return -1;
    }
    // The unsigned byte widens to 0..255, so 0xFF stays distinct from the -1 for the end.
    return buffer_[position_++];
}

std::size_t PageInput::Read(uint8_t* dest, std::size_t size) {
    std::size_t done = 0;
    // Bytes left over from GetChar come first, or the stream would be out of order: with 10
    // buffered and 100 wanted, 10 are copied and 90 read directly.
    std::size_t buffered = length_ - position_;
    if (buffered > 0) {
        done = buffered < size ? buffered : size;
        std::memcpy(dest, buffer_.data() + position_, done);
        position_ += done;
    }
    // A size of zero must not reach ReadSome, where a read returning 0 counts as the end of input.
    while (done < size) {
        std::size_t got = ReadSome(dest + done, size - done);
        if (got == 0) break;
        done += got;
    }
    return done;
}
