// The job stream splitter on arbitrary bytes: fed in pieces whose sizes come
// from the input itself, and whole; both must agree. What it reports keeps
// its bounds and order, and the pieces built from it stay consistent.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "job-stream.h"

namespace {

// Aborts when a stream fed `size` bytes breaks a bound or an order; both ways of feeding go
// through it.
void Check(const zxpjl::JobStream& stream, std::size_t size) {
    if (stream.offset() > size) std::abort();
    if (stream.header().size() > zxpjl::kMaxJobHeaderBytes) std::abort();
    if (stream.trailer().size() > zxpjl::kMaxJobTrailerBytes) std::abort();
    const auto& starts = stream.pageStarts();
    if (stream.pagesDone() > starts.size() || starts.size() > zxpjl::kMaxJobPages) std::abort();
    for (std::size_t i = 0; i < starts.size(); ++i) {
        // Starts rise strictly and none lies inside the header, so no two pages share an offset.
        if (starts[i] < stream.header().size() || (i > 0 && starts[i] <= starts[i - 1])) std::abort();
    }
    // PageEnd is asked only for finished pages; a started page may still lack its end.
    for (std::size_t i = 0; i < stream.pagesDone(); ++i) {
        if (stream.PageEnd(i) <= starts[i] || stream.PageEnd(i) > stream.offset()) std::abort();
    }
    if (stream.pagesEnd() && !starts.empty() && *stream.pagesEnd() < starts.back()) std::abort();
    for (long printed : {-1L, 0L, 1L, 3L, 1000000L}) {
        if (zxpjl::ResumePage(stream, printed) > starts.size()) std::abort();
    }
    // Goes one past the last index: two starts give 0, 1 and 2.
    for (std::size_t first = 0; first <= starts.size(); ++first) {
        std::optional<zxpjl::JobRest> rest = zxpjl::RestOfJob(stream, first, "fuzz");
        // The index past the last page has a rest only between pages, with no end of pages seen;
        // it then begins at the current part.
        const bool next = first == starts.size() && stream.part() == zxpjl::JobStream::Part::kBetween &&
                          !stream.pagesEnd();
        if (rest.has_value() != (stream.headerDone() && (first < starts.size() || next))) std::abort();
        if (rest && rest->from != (next ? stream.partStart() : starts[first])) std::abort();
    }
    if (stream.headerDone()) (void)zxpjl::CancelEnd(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const unsigned seed = size > 0 ? data[0] : 0;
    zxpjl::JobStream pieces;
    std::size_t at = 0;
    for (unsigned step = 0; at < size; ++step) {
        // Sizes run from 1 to 4096, so the loop always advances: a first byte of 10 gives 71, 84,
        // 97.
        std::size_t piece = 1 + (seed * 7 + step * 13) % 4096;
        (void)pieces.Feed(input.substr(at, piece));
        // May step past the end; substr has already cut the last piece short.
        at += piece;
    }
    Check(pieces, size);
    zxpjl::JobStream whole;
    (void)whole.Feed(input);
    Check(whole, size);
    // Where the input was cut must not change the outcome.
    if (whole.part() != pieces.part() || whole.pageStarts() != pieces.pageStarts() ||
        whole.pagesDone() != pieces.pagesDone() || whole.fault() != pieces.fault()) {
        std::abort();
    }
    return 0;
}
