#include "page-encoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "gray-convert.h"
#include "raster-state.h"

namespace {

constexpr std::size_t kMinEncoderCapacity = 65536;
constexpr std::size_t kMaxRun = 128;
constexpr uint8_t kMaxLineRepeat = 0xFF;

template <std::size_t N>
inline bool SamePixel(const uint8_t* a, const uint8_t* b) {
    if constexpr (N == 1) {
        return *a == *b;
    } else {
        return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
    }
}

// Encodes the pixels of one row, pixel size N, after the line-repeat byte.
template <std::size_t N>
uint8_t* EncodePixels(uint8_t* out, const uint8_t* row, std::size_t pixels) {
    std::size_t i = 0;
    while (i < pixels) {
        const uint8_t* pixel = row + i * N;
        if (i == pixels - 1) {
            *out++ = 0x00;
            std::memcpy(out, pixel, N);
            out += N;
            break;
        }
        std::size_t count;
        std::size_t j = i + 1;
        if (SamePixel<N>(pixel, pixel + N)) {
            count = 2;
            while (j < pixels - 1 && count < kMaxRun && SamePixel<N>(row + j * N, row + (j + 1) * N)) {
                ++count;
                ++j;
            }
            *out++ = static_cast<uint8_t>(count - 1);
            std::memcpy(out, pixel, N);
            out += N;
            i = j + 1;
        } else {
            count = 1;
            while (j < pixels - 1 && count < kMaxRun && !SamePixel<N>(row + j * N, row + (j + 1) * N)) {
                ++count;
                ++j;
            }
            if (j == pixels - 1 && count < kMaxRun) {
                ++count;
                ++j;
            }
            *out++ = static_cast<uint8_t>((257 - count) & 0xFF);
            std::memcpy(out, pixel, count * N);
            out += count * N;
            i = j;
        }
    }
    return out;
}

// Copies a row with its pixels in reverse order (for turned back sides).
void ReverseRow(uint8_t* dest, const uint8_t* row, std::size_t pixels) {
    const uint8_t* src = row + (pixels - 1) * 3;
    for (std::size_t i = 0; i < pixels; ++i, dest += 3, src -= 3) {
        dest[0] = src[0];
        dest[1] = src[1];
        dest[2] = src[2];
    }
}

// Collects encoded rows and merges runs of identical rows through the
// line-repeat byte before they go to the page file.
class RowMerger {
public:
    RowMerger(PageFile& page, std::size_t capacity) : page_(page) { pending_.resize(capacity); }

    // True when a row is pending: a repeat of it can be counted directly.
    bool HasPending() const { return hasPending_; }

    // Counts one more copy of the pending row. Returns false when a write to
    // the page file failed.
    bool Repeat() {
        if (pending_[0] == kMaxLineRepeat - 1) {
            // One written row stands for at most 256 identical rows.
            pending_[0] = kMaxLineRepeat;
            hasPending_ = false;
            return page_.Write(pending_.data(), pendingLength_);
        }
        ++pending_[0];
        return true;
    }

    // Takes the encoded row in `encoded` (n bytes). May swap buffers with it.
    // Returns false when a write to the page file failed.
    bool Add(std::vector<uint8_t>& encoded, std::size_t n) {
        if (hasPending_ && n == pendingLength_ &&
            std::memcmp(encoded.data() + 1, pending_.data() + 1, n - 1) == 0) {
            return Repeat();
        }
        if (hasPending_ && !page_.Write(pending_.data(), pendingLength_)) return false;
        std::swap(pending_, encoded);
        if (encoded.size() < pending_.size()) encoded.resize(pending_.size());
        pendingLength_ = n;
        hasPending_ = true;
        return true;
    }

    // Writes the row still pending. Returns false when the write failed.
    bool Finish() {
        if (!hasPending_) return true;
        hasPending_ = false;
        return page_.Write(pending_.data(), pendingLength_);
    }

private:
    PageFile& page_;
    std::vector<uint8_t> pending_;
    std::size_t pendingLength_ = 0;
    bool hasPending_ = false;
};

}  // namespace

int64_t EncodeRow(RowEncoder& encoder, const uint8_t* row) {
    std::size_t needed = std::max<std::size_t>(2 * static_cast<std::size_t>(encoder.rowLength),
                                               kMinEncoderCapacity);
    if (encoder.output.size() < needed) {
        try {
            encoder.output.resize(needed);
        } catch (const std::bad_alloc&) {
            return -1;
        }
    }
    uint8_t* start = encoder.output.data();
    start[0] = static_cast<uint8_t>(encoder.repeatCount - 1);
    std::size_t pixels = encoder.pixelSize == 0 ? 0 : encoder.rowLength / encoder.pixelSize;
    uint8_t* end = encoder.pixelSize == 1 ? EncodePixels<1>(start + 1, row, pixels)
                                          : EncodePixels<3>(start + 1, row, pixels);
    return end - start;
}

int16_t WriteBand(const JobSettings& settings, RasterState& state) {
    PageFile* page = state.spool->current.get();
    if (page == nullptr) return 0;
    if ((state.pageFlags & kPageBlank) != 0 && IsBlankPage(settings, state) != 0) {
        (void)page->Flush();
        return 0;
    }

    const std::size_t width = static_cast<std::size_t>(settings.pixelWidth);
    const int64_t height = settings.pixelHeight;
    const bool grey = settings.monoColor == kMonoColorMono;
    const bool turned = settings.duplex == kDuplexNoTumble && state.spool->sideCount % 2 == 0;

    RowEncoder encoder;
    encoder.pixelSize = grey ? 1 : 3;
    encoder.rowLength = static_cast<uint32_t>(grey ? width : 3 * width);
    std::vector<uint8_t> turnedRow;
    std::vector<uint8_t> grayRow;
    try {
        if (turned) turnedRow.resize(3 * width);
        if (grey) grayRow.resize(width);
        RowMerger merger(*page, std::max<std::size_t>(2 * encoder.rowLength, kMinEncoderCapacity));

        const uint8_t* previous = nullptr;
        // A cancel request is not looked at here: the page in progress is
        // finished, so that its page file holds a whole page when the cancel
        // sends it after the padding.
        for (int64_t k = 0; k < height; ++k) {
            int64_t r = turned ? height - 1 - k : k;
            const uint8_t* row = state.bandBuffer + r * settings.bytesPerLine;
            // Equal raw rows encode to equal bytes: a row that repeats the one
            // before is counted without converting or encoding it again.
            bool repeats = previous != nullptr && merger.HasPending() &&
                           std::memcmp(row, previous, static_cast<std::size_t>(settings.bytesPerLine)) == 0;
            previous = row;
            if (repeats) {
                if (!merger.Repeat()) break;
                if (k == height - 1) (void)merger.Finish();
                continue;
            }
            if (turned) {
                ReverseRow(turnedRow.data(), row, width);
                row = turnedRow.data();
            }
            if (grey) {
                ConvertRowToGray(grayRow.data(), row, static_cast<int64_t>(width));
                row = grayRow.data();
            }
            encoder.repeatCount = 1;
            int64_t n = EncodeRow(encoder, row);
            if (n < 0) break;  // no buffer: the page ends here, the job goes on
            if (!merger.Add(encoder.output, static_cast<std::size_t>(n))) break;
            if (k == height - 1) (void)merger.Finish();
        }
    } catch (const std::bad_alloc&) {
        // Not enough memory for the row buffers: the page ends as it stands.
    }
    (void)page->Flush();
    return 0;
}
