// The filter's input: PPM pages on standard input or in a named file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A buffered byte stream over a descriptor. Reads wake up for a cancel
// request even while the producer of the pages is silent.
class PageInput {
public:
    // Takes `fd`; closes it at the end when `owned`.
    PageInput(int fd, bool owned);
    ~PageInput();
    PageInput(const PageInput&) = delete;
    PageInput& operator=(const PageInput&) = delete;

    // Returns the next byte (0..255), or -1 at the end of the input.
    int GetChar();

    // Reads up to `size` bytes into `dest`, stopping early only at the end of
    // the input. Returns the number of bytes read.
    std::size_t Read(uint8_t* dest, std::size_t size);

private:
    // One read(2) of at most `size` bytes; 0 at the end of the input.
    std::size_t ReadSome(uint8_t* dest, std::size_t size);

    int fd_;
    bool owned_;
    bool waitable_;      // a pipe, socket or terminal: wait with poll
    bool ended_ = false;
    std::vector<uint8_t> buffer_;
    std::size_t position_ = 0;
    std::size_t length_ = 0;
};
