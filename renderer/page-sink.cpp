#include "page-sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>

namespace {

// Slots beyond those the pipes can hold: the one being rendered, and one
// of slack for the short last band of a page.
constexpr std::size_t kSpareSlots = 2;
// Larger pages are refused rather than overflowing the sizes below.
constexpr long kMaxSide = 1000000;

std::size_t PageSize() {
    long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

}  // namespace

PageSink::PageSink(int outputFd, std::size_t downstreamBytes)
    : outputFd_(outputFd), downstreamBytes_(downstreamBytes) {
    struct stat output {};
    toPipe_ = ::fstat(outputFd_, &output) == 0 && S_ISFIFO(output.st_mode);
}

bool PageSink::BeginPage(int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        error_ = EINVAL;
        return false;
    }
    rowBytes_ = 3 * static_cast<std::size_t>(width);
    char header[64];
    int length = std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", width, height);
    return Write(reinterpret_cast<const uint8_t*>(header), static_cast<std::size_t>(length));
}

std::size_t PageSink::PipeBound() const {
    int capacity = ::fcntl(outputFd_, F_GETPIPE_SZ);
    // Unknown: the largest a pipe may be made by anyone without privileges.
    std::size_t own = capacity > 0 ? static_cast<std::size_t>(capacity) : 1024 * 1024;
    return own + downstreamBytes_;
}

bool PageSink::Reusable(const Slot& slot) const {
    // The pipes hold at most PipeBound() bytes, the last ones given: bytes
    // given before those have been read.
    return !slot.inPipe || given_ - slot.givenAfter >= PipeBound();
}

bool PageSink::SetUpRing(std::size_t bandBytes) {
    const std::size_t page = PageSize();
    const std::size_t slotBytes = (bandBytes + page - 1) / page * page;
    const std::size_t count = (PipeBound() + slotBytes - 1) / slotBytes + kSpareSlots;
    // The old ring may still be referred to by the pipe; unmapping it is
    // safe, its pages stay with the pipe.
    slots_.clear();
    slotBytes_ = 0;
    if (!ring_.Map(slotBytes * count)) return false;
    slotBytes_ = slotBytes;
    slots_.resize(count);
    for (std::size_t i = 0; i < count; ++i) slots_[i].offset = i * slotBytes;
    nextSlot_ = 0;
    return true;
}

uint8_t* PageSink::NextBand(int rows) {
    band_ = nullptr;
    bandSlot_ = nullptr;
    if (rows <= 0 || rows > kMaxSide) return nullptr;
    bandSize_ = static_cast<std::size_t>(rows) * rowBytes_;
    if (toPipe_ && (bandSize_ <= slotBytes_ || SetUpRing(bandSize_))) {
        Slot& slot = slots_[nextSlot_];
        if (Reusable(slot)) {
            bandSlot_ = &slot;
            band_ = ring_.data() + slot.offset;
            return band_;
        }
    }
    try {
        copyBand_.resize(bandSize_);
    } catch (const std::bad_alloc&) {
        error_ = ENOMEM;
        return nullptr;
    }
    band_ = copyBand_.data();
    return band_;
}

bool PageSink::SendBand() {
    if (band_ == nullptr) return false;
    if (bandSlot_ == nullptr) {
        ++copiedBands_;
        return Write(band_, bandSize_);
    }
    ++splicedBands_;
    if (!Splice(band_, bandSize_)) return false;
    bandSlot_->inPipe = true;
    bandSlot_->givenAfter = given_;
    nextSlot_ = (nextSlot_ + 1) % slots_.size();
    return true;
}

bool PageSink::Splice(const uint8_t* data, std::size_t size) {
    while (size > 0) {
        iovec piece{const_cast<uint8_t*>(data), size};
        ssize_t given = ::vmsplice(outputFd_, &piece, 1, 0);
        if (given > 0) {
            data += given;
            size -= static_cast<std::size_t>(given);
            given_ += static_cast<uint64_t>(given);
        } else if (given < 0 && errno == EINTR) {
            continue;
        } else if (given < 0 && (errno == EINVAL || errno == ENOSYS)) {
            // No vmsplice into this output after all: copies from now on.
            toPipe_ = false;
            return Write(data, size);
        } else {
            error_ = given < 0 ? errno : EIO;
            return false;
        }
    }
    return true;
}

bool PageSink::Write(const uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(outputFd_, data, size);
        if (written > 0) {
            data += written;
            size -= static_cast<std::size_t>(written);
            given_ += static_cast<uint64_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            error_ = written < 0 ? errno : EIO;
            return false;
        }
    }
    return true;
}
