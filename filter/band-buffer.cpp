/*
 * Maps anonymous memory and hands out the part starting on a 2 MiB boundary, keeping the whole
 * mapping's address and size for munmap.
 */
#include "band-buffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace {

constexpr std::size_t kLargePage = 2 * 1024 * 1024;

}  // namespace

bool BandBuffer::Allocate(std::size_t size) {
    Release();
    // The upper limit keeps the addition below from wrapping around.
    if (size == 0 || size > SIZE_MAX - kLargePage) return false;
    // Room to start the buffer on a large-page boundary.
    std::size_t mappingSize = size + kLargePage;
    void* mapping = ::mmap(nullptr, mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return false;
    auto start = reinterpret_cast<uintptr_t>(mapping);
    // Rounds up: 0x201000 becomes 0x400000. At most kLargePage - 1 bytes are skipped, so `size`
    // bytes still fit.
    uintptr_t aligned = (start + kLargePage - 1) & ~(uintptr_t{kLargePage} - 1);
    ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);  // a hint; failure is harmless
    mapping_ = mapping;
    mappingSize_ = mappingSize;
    data_ = reinterpret_cast<uint8_t*>(aligned);
    size_ = size;
    return true;
}

void BandBuffer::Release() {
    if (mapping_ != nullptr) ::munmap(mapping_, mappingSize_);
    mapping_ = nullptr;
    mappingSize_ = 0;
    data_ = nullptr;
    size_ = 0;
}
