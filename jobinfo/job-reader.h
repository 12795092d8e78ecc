// Reading a whole job as the filter writes it: the PJL header, the raster
// pages and the PJL trailer, checked strictly, with what it holds handed to
// a sink as it goes.
#pragma once

#include <cstdint>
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
};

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
    // The job stopped on a fault; a page begun and not ended is incomplete.
    // Called after every fault, whether or not a page is open; never throws.
    virtual void AbortPage() {}
    // A PJL line of the trailer without its line feed.
    virtual void TrailerLine(std::string_view) {}
    // The job was read to its end and is well formed.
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

enum class JobStatus {
    kOk,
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

// Reads the job from `source` to its end, handing its parts to `sink`.
// Stops at the first fault. Returns what happened.
JobResult ReadJob(ByteSource& source, JobSink& sink);
