// Where the rendered pages go: binary PPM pages on an output (standard
// output in zxrender), band by band, as the renderer finishes them.
//
// Into a pipe the bands are handed over with vmsplice(2): the pipe takes
// references to the band's memory instead of a copy, so the pixels are
// copied once, by the reader, instead of twice. The memory must then stay
// untouched until the reader has taken the bytes, so the bands live in a
// ring, and a slot of the ring is rendered into again only once the bytes
// given after it exceed what the pipes on the way can hold: this pipe's
// capacity, and `downstreamBytes`, the capacity of the pipes that the
// pages may be spliced on to (splice moves the references along, so the
// bytes are only copied by the last reader). Where that cannot be shown, or
// where standard output is no pipe, a band is written with write(2), which
// copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mapped-memory.h"

class PageSink {
public:
    PageSink(int outputFd, std::size_t downstreamBytes);
    PageSink(const PageSink&) = delete;
    PageSink& operator=(const PageSink&) = delete;

    // Begins a page of `width` x `height` pixels (3 bytes each): writes its
    // PPM header. False when the output failed or memory ran out.
    [[nodiscard]] bool BeginPage(int width, int height);

    // Memory for the next band of `rows` rows of the page begun, row after
    // row with no padding, or nullptr when there is none.
    [[nodiscard]] uint8_t* NextBand(int rows);

    // Sends the band that NextBand gave out, once it is rendered. False
    // when the output failed.
    [[nodiscard]] bool SendBand();

    // What went wrong, for the message (errno of the failed call).
    int error() const { return error_; }

    // How many bands went out without a copy, and with one.
    uint64_t splicedBands() const { return splicedBands_; }
    uint64_t copiedBands() const { return copiedBands_; }

private:
    struct Slot {
        std::size_t offset = 0;
        uint64_t givenAfter = 0;   // bytes given to the pipe when this slot's band was given
        bool inPipe = false;       // the pipe may still hold references to it
    };

    bool SetUpRing(std::size_t bandBytes);
    bool Reusable(const Slot& slot) const;
    std::size_t PipeBound() const;
    bool Splice(const uint8_t* data, std::size_t size);
    bool Write(const uint8_t* data, std::size_t size);

    const int outputFd_;
    const std::size_t downstreamBytes_;
    bool toPipe_ = false;           // standard output is a pipe: bands are spliced
    std::size_t rowBytes_ = 0;
    std::size_t slotBytes_ = 0;
    MappedMemory ring_;
    std::vector<Slot> slots_;
    std::size_t nextSlot_ = 0;
    uint64_t given_ = 0;            // bytes given to the pipe so far
    std::vector<uint8_t> copyBand_;  // a band written with a copy
    uint8_t* band_ = nullptr;       // the band given out
    std::size_t bandSize_ = 0;
    Slot* bandSlot_ = nullptr;      // its slot, nullptr when it is copyBand_
    int error_ = 0;
    uint64_t splicedBands_ = 0;
    uint64_t copiedBands_ = 0;
};
