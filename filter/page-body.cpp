#include "page-body.h"

#include <cstring>
#include <new>

#include "gray-convert.h"
#include "pwg-header.h"
#include "raster-state.h"

namespace {

constexpr uint8_t kMaxLineRepeat = 0xFF;

// Copies a row with its pixels in reverse order (for turned back sides).
void ReverseRow(uint8_t* dest, const uint8_t* row, std::size_t pixels) {
    const uint8_t* src = row + (pixels - 1) * 3;
    for (std::size_t i = 0; i < pixels; ++i, dest += 3, src -= 3) {
        dest[0] = src[0];
        dest[1] = src[1];
        dest[2] = src[2];
    }
}

}  // namespace

PageBodyWriter::PageBodyWriter(std::unique_ptr<PageFile> file, const JobSettings& settings, SpoolRecord& spool,
                               bool turned, PageHeader header)
    : file_(std::move(file)),
      settings_(settings),
      spool_(spool),
      rowBytes_(static_cast<std::size_t>(settings.bytesPerLine)),
      pixels_(static_cast<std::size_t>(settings.pixelWidth)),
      grey_(settings.monoColor == kMonoColorMono),
      turned_(turned),
      holding_(header == PageHeader::kHeld) {
    encoder_.pixelSize = grey_ ? 1 : 3;
    encoder_.rowLength = static_cast<uint32_t>(grey_ ? pixels_ : 3 * pixels_);
    try {
        pending_.resize(EncoderCapacity(encoder_.rowLength));
        previous_.resize(rowBytes_);
        if (turned_) turnedRow_.resize(3 * pixels_);
        if (grey_) grayRow_.resize(pixels_);
    } catch (const std::bad_alloc&) {
        // Not enough memory for the row buffers: the page has no rows.
        ended_ = true;
    }
    if (header == PageHeader::kNow) WriteHeader();
}

void PageBodyWriter::WriteHeader() {
    ++spool_.sideCount;
    auto header = BuildPwgHeader(settings_);
    (void)file_->Write(header.data(), header.size());
}

void PageBodyWriter::AddRows(const uint8_t* rows, int64_t count) {
    if (count <= 0) return;
    const uint8_t* last = nullptr;
    for (int64_t k = 0; k < count && !ended_; ++k) {
        last = rows + static_cast<std::size_t>(turned_ ? count - 1 - k : k) * rowBytes_;
        AddRow(last);
    }
    // The band buffer is refilled before the next rows come: the first of
    // them is compared with a copy of this band's last row.
    if (!ended_ && previousRow_ == last) {
        std::memcpy(previous_.data(), last, rowBytes_);
        previousRow_ = previous_.data();
    }
}

void PageBodyWriter::AddRow(const uint8_t* row) {
    if (holding_) {
        if (IsAllWhite(row, rowBytes_)) {
            ++heldWhiteRows_;
            return;
        }
        ReleaseHeldRows();
        if (ended_) return;
    }
    // Equal raw rows encode to equal bytes: a row that repeats the one before
    // is counted without converting or encoding it again.
    bool repeats = hasPending_ && previousRow_ != nullptr && std::memcmp(row, previousRow_, rowBytes_) == 0;
    previousRow_ = row;
    if (repeats) {
        if (!RepeatPending()) ended_ = true;
        return;
    }
    EncodeAndAdd(row);
}

void PageBodyWriter::EncodeAndAdd(const uint8_t* row) {
    if (turned_) {
        ReverseRow(turnedRow_.data(), row, pixels_);
        row = turnedRow_.data();
    }
    if (grey_) {
        ConvertRowToGray(grayRow_.data(), row, static_cast<int64_t>(pixels_));
        row = grayRow_.data();
    }
    encoder_.repeatCount = 1;
    int64_t n = EncodeRow(encoder_, row);
    // No encoder buffer, or a failed write: the page ends here, the job goes on.
    if (n < 0 || !AddEncoded(static_cast<std::size_t>(n))) ended_ = true;
}

// The first row that is not white: the page is printed after all. Its header
// goes out, then the white rows held back before it.
void PageBodyWriter::ReleaseHeldRows() {
    holding_ = false;
    WriteHeader();
    if (heldWhiteRows_ == 0) return;
    std::vector<uint8_t> white(rowBytes_, 0xFF);
    for (int64_t i = 0; i < heldWhiteRows_ && !ended_; ++i) {
        if (i > 0 && hasPending_) {
            if (!RepeatPending()) ended_ = true;
        } else {
            EncodeAndAdd(white.data());
        }
    }
    heldWhiteRows_ = 0;
    // The row that follows is compared with a white row.
    std::memcpy(previous_.data(), white.data(), rowBytes_);
    previousRow_ = previous_.data();
}

bool PageBodyWriter::RepeatPending() {
    if (pending_[0] == kMaxLineRepeat - 1) {
        // One written row stands for at most 256 identical rows.
        pending_[0] = kMaxLineRepeat;
        hasPending_ = false;
        return file_->Write(pending_.data(), pendingLength_);
    }
    ++pending_[0];
    return true;
}

bool PageBodyWriter::AddEncoded(std::size_t length) {
    std::vector<uint8_t>& encoded = encoder_.output;
    if (hasPending_ && length == pendingLength_ &&
        std::memcmp(encoded.data() + 1, pending_.data() + 1, length - 1) == 0) {
        return RepeatPending();
    }
    if (!WritePending()) return false;
    std::swap(pending_, encoded);
    pendingLength_ = length;
    hasPending_ = true;
    return true;
}

bool PageBodyWriter::WritePending() {
    if (!hasPending_) return true;
    hasPending_ = false;
    return file_->Write(pending_.data(), pendingLength_);
}

void PageBodyWriter::Finish() {
    if (!holding_ && !ended_) (void)WritePending();
    (void)file_->Flush();
}

int16_t WriteBand(const JobSettings&, RasterState& state) {
    if (state.spool->open) state.spool->open->AddRows(state.bandBuffer, state.bandRows);
    return 0;
}
