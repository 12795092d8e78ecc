// Buffered reading of a job from a descriptor, from a read function or
// from memory, with the offset of every byte so that faults can name where
// they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Thrown when the descriptor cannot be read.
class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads up to `size` bytes of the input into `buffer` and returns how many;
// 0 only at the end of the input. Throws ReadError when it cannot read.
using ReadFunction = std::function<std::size_t(uint8_t* buffer, std::size_t size)>;

class ByteSource {
public:
    // Reads from `fd` (not owned) in pieces.
    explicit ByteSource(int fd);
    // Reads through `read` in pieces.
    explicit ByteSource(ReadFunction read);
    // Reads from `bytes`, which must outlive the source.
    explicit ByteSource(std::string_view bytes);
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    // Offset of the next byte from the start of the input.
    uint64_t offset() const { return consumed_ + pos_; }

    // Next byte, or -1 at the end of the input.
    int Get() {
        if (pos_ == end_ && !Fill(1)) return -1;
        return data_[pos_++];
    }

    // Makes up to `n` bytes (at most kMaxPeek) available without taking
    // them. Returns the view of them; shorter only at the end of the input.
    std::string_view Peek(std::size_t n);

    // Copies up to `n` bytes to `out` (null: skips them). Returns how many
    // there were; fewer than `n` only at the end of the input.
    std::size_t Read(uint8_t* out, std::size_t n);

    // True when no byte is left.
    bool AtEnd() { return pos_ == end_ && !Fill(1); }

    // The bytes already read from the input and not taken yet; reads
    // nothing. Valid until the next call that takes or reads bytes.
    std::string_view Buffered() const {
        return {reinterpret_cast<const char*>(data_ + pos_), end_ - pos_};
    }

    static constexpr std::size_t kMaxPeek = 64 * 1024;

private:
    // Tops the buffer up to at least `want` bytes. Returns false when no
    // byte at all is available.
    bool Fill(std::size_t want);

    ReadFunction read_;
    std::vector<uint8_t> buffer_;
    const uint8_t* data_ = nullptr;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    uint64_t consumed_ = 0;  // bytes dropped from the front of the buffer
    bool eof_ = false;
};
