// The band buffer: raw rows of a page in memory (a band, or a whole page
// that is turned), zero-filled when created.
#pragma once

#include <cstddef>
#include <cstdint>

// Anonymous memory for a band or a whole page. Large pages are asked for,
// because a page of 100 MB mapped in 4 KiB pieces costs more in page faults
// than encoding it.
class BandBuffer {
public:
    BandBuffer() = default;
    ~BandBuffer() { Release(); }
    BandBuffer(const BandBuffer&) = delete;
    BandBuffer& operator=(const BandBuffer&) = delete;

    // Makes room for `size` bytes, all zero. Returns false when the memory
    // cannot be had; the buffer is then empty.
    bool Allocate(std::size_t size);
    void Release();

    uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    uint8_t* data_ = nullptr;   // start of the usable, aligned part
    void* mapping_ = nullptr;   // the whole mapping
    std::size_t mappingSize_ = 0;
    std::size_t size_ = 0;
};
