// The pages sent of a job stream; see job-progress.h.
#include "job-progress.h"

#include <algorithm>

namespace zxpjl {

std::size_t PagesWithin(const JobStream& stream, uint64_t offset) {
    // The whole pages end in order: a binary search for the first that
    // ends after `offset`.
    std::size_t low = 0, high = std::min(stream.pagesDone(), stream.pageStarts().size());
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (stream.PageEnd(middle) <= offset) low = middle + 1;
        else high = middle;
    }
    return low;
}

}  // namespace zxpjl
