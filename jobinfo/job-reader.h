// Reading a whole job as the filter writes it: the PJL header, the raster
// pages and the PJL trailer, checked strictly, with what it holds handed to
// a sink as it goes. A job the filter ended on a cancel is read too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "byte-source.h"
#include "page-header.h"

// One page as the job describes it.
struct PageInfo {
    uint64_t number = 0;        // 1 for the first page
    uint64_t headerOffset = 0;  // input offset of its header
    PageHeader header;
    uint64_t encodedBytes = 0;  // compressed rows, header excluded (known at the page end)

    uint64_t RawBytes() const { return static_cast<uint64_t>(header.bytesPerLine) * header.height; }
};

struct JobTotals {
    uint64_t pages = 0;
    uint64_t rawBytes = 0;
    uint64_t encodedBytes = 0;
    uint64_t jobBytes = 0;  // the whole input
    std::optional<uint64_t> cancelPadding;  // offset of the cancel padding: the job was cancelled
};

// The zero bytes the filter sends when a job is cancelled, where a page
// header (or, before any page was sent, the sync word) would stand. After
// them come the sync word if it has not come yet, at most one whole page
// (the last page the filter finished) and the trailer. Neither a sync word,
// a page header nor the trailer starts with a zero byte, so a zero byte
// there always begins the padding.
constexpr std::size_t kCancelPaddingSize = 5768;

// Thrown by a sink that cannot write what it was given.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Receives the parts of a job in order. Any call may throw OutputError.
class JobSink {
public:
    virtual ~JobSink() = default;
    // A PJL header line without its line feed.
    virtual void PjlLine(std::string_view) {}
    // A page whose header has been checked; its rows follow.
    virtual void BeginPage(const PageInfo&) {}
    // True when the sink wants decoded rows through Rows().
    virtual bool WantsPixels() const { return false; }
    // One decoded row (BytesPerLine bytes) that is printed `count` times.
    virtual void Rows(const uint8_t*, uint32_t) {}
    // The page decoded completely; `page.encodedBytes` is set.
    virtual void EndPage(const PageInfo&) {}
    // The cancel padding was read at `offset`: the job was cancelled. At
    // most one page follows, then the trailer.
    virtual void CancelPadding(uint64_t) {}
    // The job stopped on a fault; a page begun and not ended is incomplete.
    // Called after every fault, whether or not a page is open; never throws.
    virtual void AbortPage() {}
    // A PJL line of the trailer without its line feed.
    virtual void TrailerLine(std::string_view) {}
    // The job was read to its end and is well formed, or a cancelled job of
    // the filter's shape (`cancelPadding` is set).
    virtual void End(const JobTotals&) {}
};

// Where and how a job is malformed. `page` and `row` count from 1; 0 when
// they do not apply.
struct JobFault {
    std::string what;
    uint64_t offset = 0;
    uint64_t page = 0;
    uint64_t row = 0;
};

// "<what> at byte <offset>", then " (page <n>)" or " (page <n>, row <r>)".
std::string FormatFault(const JobFault& fault);

// "5768 zero bytes at byte <offset> (cancel padding)".
std::string FormatCancelPadding(uint64_t offset);

enum class JobStatus {
    kOk,
    kCancelled,     // read to its end; message: "job cancelled: " and the formatted padding
    kMalformed,     // message: the formatted fault
    kReadFailed,    // message: why the input could not be read
    kOutputFailed,  // message: what could not be written and why
};

struct JobResult {
    JobStatus status = JobStatus::kOk;
    std::string message;
};

// Widest page row, in pixels, that is decoded into memory for a sink that
// wants pixels.
constexpr uint32_t kMaxDecodedWidth = 1000000;

// Where a job ends.
enum class JobEnd {
    kEndOfInput,    // the input ends with the trailer: any byte after it is a fault
    kAfterTrailer,  // the job ends with the trailer's closing UEL and line feed: the
                    // source is left right after them and no byte after them is
                    // waited for, so that a stream can go on with more
};

// Reads the job from `source` (to its end, or with JobEnd::kAfterTrailer up
// to its trailer's end), handing its parts to `sink`. Stops at the first
// fault. Returns what happened.
JobResult ReadJob(ByteSource& source, JobSink& sink, JobEnd end = JobEnd::kEndOfInput);
