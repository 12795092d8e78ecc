/*
 * Reduces page rows to preview rows by averaging areas of pixels, and can undo a turn of 180
 * degrees. When reducing, Rows sums each page row per output column, adds it to the output row
 * being gathered and sends completed rows to Emit. Emit writes a row at once or holds it reversed
 * until Finish writes the held rows from last to first. One shaper serves one page, as its row
 * counters are not set back.
 */
#include "preview-shaper.h"

#include <algorithm>
#include <string>

#include <stdexcept>

PreviewShaper::PreviewShaper(uint32_t width, uint64_t height, unsigned channels, uint32_t maxWidth, bool unturn)
    : width_(width), height_(height), channels_(channels), outWidth_(width), outHeight_(height), unturn_(unturn) {
    if (maxWidth != 0 && maxWidth < width) {
        outWidth_ = maxWidth;
        // The height in proportion, rounded, at least one row.
        outHeight_ = std::max<uint64_t>(1, (height * maxWidth + width / 2) / width);
        // For a height of 0 the minimum of one row above would exceed the page; this brings it
        // back to 0.
        outHeight_ = std::min(outHeight_, height);
    }
    scaled_ = outWidth_ != width_ || outHeight_ != height_;
    if (scaled_) {
        columnStart_.resize(outWidth_ + 1);
        for (uint64_t i = 0; i <= outWidth_; ++i) {
            // Width 10 reduced to 4 gives the bounds 0, 2, 5, 7, 10. No span is empty, as the
            // output is not wider than the page.
            columnStart_[i] = static_cast<uint32_t>(i * width_ / outWidth_);
        }
        rowSums_.resize(static_cast<std::size_t>(outWidth_) * channels_);
        sums_.resize(rowSums_.size());
        out_.resize(rowSums_.size());
    }
}

void PreviewShaper::Rows(const uint8_t* row, uint32_t count, const RowWriter& write) {
    if (!scaled_) {
        Emit(row, count, write);
        return;
    }
    // The row's pixels summed over each output column's span.
    for (uint32_t i = 0; i < outWidth_; ++i) {
        for (unsigned c = 0; c < channels_; ++c) {
            uint64_t sum = 0;
            for (uint32_t x = columnStart_[i]; x < columnStart_[i + 1]; ++x) sum += row[x * channels_ + c];
            rowSums_[i * channels_ + c] = sum;
        }
    }
    // The copies of the row fall into one or more output rows.
    uint64_t left = count;
    // Height 7 reduced to 3 puts the row starts at 0, 2, 4 and 7: five copies of the first row
    // complete two output rows and leave one input row in the third. Copies past the page height
    // are dropped.
    while (left > 0 && outputRow_ < outHeight_) {
        uint64_t end = RowStart(outputRow_ + 1);
        uint64_t take = std::min(left, end - inputRow_);
        for (std::size_t k = 0; k < sums_.size(); ++k) sums_[k] += rowSums_[k] * take;
        inputRow_ += take;
        left -= take;
        // The output row is still incomplete; its sums wait for the next call.
        if (inputRow_ < end) break;
        uint64_t rows = end - RowStart(outputRow_);
        for (uint32_t i = 0; i < outWidth_; ++i) {
            uint64_t area = rows * (columnStart_[i + 1] - columnStart_[i]);
            for (unsigned c = 0; c < channels_; ++c) {
                std::size_t k = i * channels_ + c;
                // Half the area is added to round to the nearest value: 2 rows by 3 columns with a
                // sum of 100 give (100 + 3) / 6 = 17.
                out_[k] = static_cast<uint8_t>((sums_[k] + area / 2) / area);
                sums_[k] = 0;
            }
        }
        ++outputRow_;
        Emit(out_.data(), 1, write);
    }
}

void PreviewShaper::Emit(const uint8_t* row, uint32_t count, const RowWriter& write) {
    if (!unturn_) {
        write(row, count);
        return;
    }
    std::size_t rowBytes = static_cast<std::size_t>(outWidth_) * channels_;
    // A repeated row is held once with its count, so repeats do not use up the limit.
    if (held_.size() + rowBytes > kMaxTurnedPreviewBytes) {
        throw std::length_error("the page is too large to turn upright for a preview (" + std::to_string(width_) + "x" +
                          std::to_string(height_) + " pixels); choose a smaller preview with -s");
    }
    std::size_t at = held_.size();
    held_.resize(at + rowBytes);
    for (uint32_t i = 0; i < outWidth_; ++i) {
        // Whole pixels change places while the channels inside each keep their order, so red stays
        // first.
        std::copy_n(row + static_cast<std::size_t>(outWidth_ - 1 - i) * channels_, channels_,
                    held_.data() + at + static_cast<std::size_t>(i) * channels_);
    }
    heldCounts_.push_back(count);
}

void PreviewShaper::Finish(const RowWriter& write) {
    std::size_t rowBytes = static_cast<std::size_t>(outWidth_) * channels_;
    for (std::size_t k = heldCounts_.size(); k-- > 0;) write(held_.data() + k * rowBytes, heldCounts_[k]);
    held_.clear();
    heldCounts_.clear();
}
