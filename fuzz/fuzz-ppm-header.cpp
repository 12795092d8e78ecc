// The filter's PPM page reader on arbitrary input: headers one after the
// other, each followed by the pixels of a 2x2 page, as the job loop reads
// them.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "page-input.h"
#include "ppm-reader.h"
#include "unique-handle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // One file in memory for the process, refilled for each input.
    static const UniqueFd fd(::memfd_create("zxfuzz-ppm", MFD_CLOEXEC));
    if (!fd || ::ftruncate(fd.get(), 0) != 0) std::abort();
    if (size > 0 && ::pwrite(fd.get(), data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    if (::lseek(fd.get(), 0, SEEK_SET) != 0) std::abort();

    PageInput input(fd.get(), false);
    uint8_t pixels[2 * 2 * 3];
    for (;;) {
        int result = ReadPpmHeader(input);
        if (result == 1 || result == -1) break;
        if (result != 0) std::abort();  // the reader has no other result
        if (input.Read(pixels, sizeof pixels) < sizeof pixels) break;
    }
    return 0;
}
