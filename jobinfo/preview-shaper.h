// Shapes the decoded rows of a page into the rows of its preview: an
// area-averaged reduction to a smaller width, and for a side the filter
// turned by 180 degrees, the turn undone.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// Most bytes of preview rows kept in memory to undo a turn.
inline constexpr uint64_t kMaxTurnedPreviewBytes = 512ull * 1024 * 1024;

class PreviewShaper {
public:
    // Receives a preview row (OutWidth() pixels) to be written `count` times.
    using RowWriter = std::function<void(const uint8_t* row, uint32_t count)>;

    // A page of `width` x `height` pixels of `channels` bytes. `maxWidth` 0
    // keeps the page size; otherwise a wider page is reduced to `maxWidth`
    // pixels, its height in proportion. `unturn` turns the page by 180
    // degrees (the rows are then held until Finish).
    PreviewShaper(uint32_t width, uint64_t height, unsigned channels, uint32_t maxWidth, bool unturn);

    uint32_t OutWidth() const { return outWidth_; }
    uint64_t OutHeight() const { return outHeight_; }

    // Takes `count` copies of the next page row. Throws std::length_error when a
    // turned page needs more than kMaxTurnedPreviewBytes.
    void Rows(const uint8_t* row, uint32_t count, const RowWriter& write);

    // Writes what is held back (the rows of a turned page).
    void Finish(const RowWriter& write);

private:
    // Passes an output row on, or keeps it (pixels reversed) for a turn.
    void Emit(const uint8_t* row, uint32_t count, const RowWriter& write);
    // First input row of output row `j` (0..outHeight_): j * height_ /
    // outHeight_ without overflowing 64 bits.
    uint64_t RowStart(uint64_t j) const {
        return j / outHeight_ * height_ + j % outHeight_ * height_ / outHeight_;
    }

    uint32_t width_;
    uint64_t height_;
    unsigned channels_;
    uint32_t outWidth_;
    uint64_t outHeight_;
    bool unturn_;
    bool scaled_;

    std::vector<uint32_t> columnStart_;  // outWidth_ + 1 input column bounds
    std::vector<uint64_t> rowSums_;      // one input row summed per output column
    std::vector<uint64_t> sums_;         // the output row being gathered
    std::vector<uint8_t> out_;           // one output row
    uint64_t inputRow_ = 0;              // input rows taken
    uint64_t outputRow_ = 0;             // output rows finished

    std::vector<uint8_t> held_;          // turned: output rows, pixels reversed
    std::vector<uint32_t> heldCounts_;   // and how often each is written
};
