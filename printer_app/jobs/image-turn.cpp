// An image turned; see image-turn.h.
#include "jobs/image-turn.h"

#include <algorithm>

namespace {

// The most pixels of a turned image kept (120 MB of RGB): a page of A3 at
// 600 dpi has 70 million.
constexpr unsigned long long kMaxKeptPixels = 40ULL * 1000 * 1000;

// `wanted` at most, no more than `available`, at least one.
unsigned Kept(unsigned wanted, unsigned available) { return std::max(1U, std::min(wanted, available)); }

}  // namespace

TurnedRows::TurnedRows(std::unique_ptr<ImageRows> source, int turn, unsigned keepWidth, unsigned keepHeight)
    : source_(std::move(source)),
      turn_(turn),
      keptWidth_(Kept(keepWidth, source_->width())),
      keptHeight_(Kept(keepHeight, source_->height())) {
    // A page larger than the bound keeps fewer pixels, the same shape.
    while (static_cast<unsigned long long>(keptWidth_) * keptHeight_ > kMaxKeptPixels) {
        keptWidth_ = std::max(1U, keptWidth_ * 3 / 4);
        keptHeight_ = std::max(1U, keptHeight_ * 3 / 4);
    }
}

std::string TurnedRows::Load() {
    const unsigned width = source_->width(), height = source_->height();
    kept_.assign(static_cast<std::size_t>(keptWidth_) * keptHeight_ * 3, 0xFF);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    unsigned keptRow = 0;
    for (unsigned y = 0; y < height && keptRow < keptHeight_; ++y) {
        if (std::string error = source_->Next(row.data()); !error.empty()) return error;
        // The source rows each kept row samples, top to bottom.
        while (keptRow < keptHeight_ && static_cast<unsigned long long>(keptRow) * height / keptHeight_ == y) {
            unsigned char* out = kept_.data() + static_cast<std::size_t>(keptRow) * keptWidth_ * 3;
            for (unsigned x = 0; x < keptWidth_; ++x) {
                auto sx = static_cast<std::size_t>(static_cast<unsigned long long>(x) * width / keptWidth_);
                std::copy_n(row.data() + sx * 3, 3, out + static_cast<std::size_t>(x) * 3);
            }
            ++keptRow;
        }
    }
    source_.reset();
    return {};
}

std::string TurnedRows::Next(unsigned char* rgb) {
    if (next_ >= height()) return "The image has fewer rows than it says";
    const unsigned y = next_++;
    const unsigned w = width();
    for (unsigned x = 0; x < w; ++x) {
        // Where the turned image's pixel (x, y) is in the kept source.
        unsigned kx = 0, ky = 0;
        switch (turn_) {
            case 90:  // the source's top at the left, its right at the top
                kx = keptWidth_ - 1 - y;
                ky = x;
                break;
            case 270:  // the source's top at the right, its left at the top
                kx = y;
                ky = keptHeight_ - 1 - x;
                break;
            default:  // upside down
                kx = keptWidth_ - 1 - x;
                ky = keptHeight_ - 1 - y;
                break;
        }
        std::copy_n(kept_.data() + (static_cast<std::size_t>(ky) * keptWidth_ + kx) * 3, 3,
                    rgb + static_cast<std::size_t>(x) * 3);
    }
    return {};
}
