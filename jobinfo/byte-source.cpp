/*
 * Serves bytes from a descriptor, a read function or a block of memory through one window, pos_ to
 * end_ over data_. Peek and Read refill it through Fill, which may move the unread bytes, so a
 * view from Peek holds only until the next refill. A memory source starts with eof_ set, so Fill
 * returns before it touches the buffer, and the caller's bytes must outlive it.
 */
#include "byte-source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

constexpr std::size_t kBufferSize = 256 * 1024;

}  // namespace

ByteSource::ByteSource(int fd)
    : ByteSource([fd](uint8_t* buffer, std::size_t size) -> std::size_t {
          for (;;) {
              ssize_t got = ::read(fd, buffer, size);
              if (got >= 0) return static_cast<std::size_t>(got);
              if (errno != EINTR) throw ReadError(std::strerror(errno));
          }
      }) {}

ByteSource::ByteSource(ReadFunction read) : read_(std::move(read)), buffer_(kBufferSize) { data_ = buffer_.data(); }

ByteSource::ByteSource(std::string_view bytes)
    : data_(reinterpret_cast<const uint8_t*>(bytes.data())), end_(bytes.size()), eof_(true) {}

bool ByteSource::Fill(std::size_t want) {
    if (eof_ || end_ - pos_ >= want) return end_ > pos_;
    if (pos_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
        // consumed_ gains what pos_ loses, so their sum is unchanged by the move.
        consumed_ += pos_;
        end_ -= pos_;
        pos_ = 0;
    }
    while (end_ < want && !eof_) {
        std::size_t got = read_(buffer_.data() + end_, buffer_.size() - end_);
        if (got == 0) eof_ = true;
        // A read function that reports more than the room it was given cannot push end_ past the
        // buffer.
        end_ += std::min(got, buffer_.size() - end_);
    }
    return end_ > pos_;
}

std::string_view ByteSource::Peek(std::size_t n) {
    n = std::min(n, kMaxPeek);
    Fill(n);
    return {reinterpret_cast<const char*>(data_ + pos_), std::min(n, end_ - pos_)};
}

std::size_t ByteSource::Read(uint8_t* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        if (pos_ == end_ && !Fill(1)) break;
        std::size_t part = std::min(n - done, end_ - pos_);
        // A null `out` skips the bytes.
        if (out != nullptr) std::memcpy(out + done, data_ + pos_, part);
        pos_ += part;
        done += part;
    }
    return done;
}
