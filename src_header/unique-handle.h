// Owners for descriptors and C streams, so that every path releases them.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <utility>

// A file descriptor that is closed when its owner goes away. Move-only.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

    // Gives up ownership and returns the descriptor.
    int release() { return std::exchange(fd_, -1); }

    // Closes the descriptor held (never retried on EINTR) and takes `fd`.
    // Returns the result of the close, 0 when nothing was held.
    int reset(int fd = -1) {
        int result = 0;
        if (fd_ >= 0) result = ::close(fd_);
        fd_ = fd;
        return result;
    }

private:
    int fd_ = -1;
};

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// A C stream that is closed when its owner goes away.
using UniqueFile = std::unique_ptr<FILE, FileCloser>;
