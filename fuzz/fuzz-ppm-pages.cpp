// The front ends' PPM page reader on arbitrary documents: the pump that
// checks each page header and passes the pages of a 3x2 page size on (once
// spliced, once read through for blank pages), and the page index that
// takes pages in another order. Whatever the input, the pump either passes
// whole pages or names what was wrong, and the index agrees with it.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "page-feed.h"
#include "page-pump.h"
#include "unique-handle.h"

namespace {

constexpr long kWidth = 3;
constexpr long kHeight = 2;

// The pages PumpPages passes from `fd` (from its start), or -1 when it
// refused the input.
long Pump(int fd, bool throughReader) {
    static const std::atomic<bool> never{false};
    static const UniqueFd sink(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (::lseek(fd, 0, SEEK_SET) != 0) std::abort();
    long pages = 0;
    PumpHooks hooks;
    hooks.afterPage = [&](bool, std::string&) {
        ++pages;
        return true;
    };
    if (throughReader) hooks.mayDropBlank = [](long page) { return page % 2 == 0; };
    std::string error;
    PumpResult result = PumpPages(fd, sink.get(), kWidth, kHeight, never, hooks, error);
    if (result == PumpResult::Done) return pages;
    if (result != PumpResult::BadInput || error.empty()) std::abort();
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // One file in memory for the process, refilled for each input.
    static const UniqueFd fd(::memfd_create("zxfuzz-pages", MFD_CLOEXEC));
    if (!fd || ::ftruncate(fd.get(), 0) != 0) std::abort();
    if (size > 0 && ::pwrite(fd.get(), data, size, 0) != static_cast<ssize_t>(size)) std::abort();

    long spliced = Pump(fd.get(), false);
    long read = Pump(fd.get(), true);
    if (spliced != read) std::abort();
    std::string error;
    std::optional<long> counted =
        CountPpmPages("/proc/self/fd/" + std::to_string(fd.get()), kWidth, kHeight, error);
    if (counted.has_value() != (spliced >= 0)) std::abort();
    if (counted && *counted != spliced) std::abort();
    if (!counted && error.empty()) std::abort();
    return 0;
}
