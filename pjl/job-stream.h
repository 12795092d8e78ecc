// A job stream as zxfilter writes it, split at its parts while it passes:
// the PJL header (from its UEL to the ENTER LANGUAGE line), the raster
// stream's sync word "RaS2", each page (its 1796-byte header and its
// compressed rows), the zero padding of a cancelled job, and the PJL
// trailer. The bytes are fed in any pieces; only the header and the
// trailer are kept (bounded), the pages are walked and counted, nothing is
// allocated from a page header's values. From the parts, a sender builds
// what a printer needs after a dropped connection (the job from side N on,
// under its own header) or on a cancel (a well-formed end at a page).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zxpjl {

inline constexpr std::size_t kMaxJobHeaderBytes = 64 * 1024;   // UEL up to the ENTER LANGUAGE line
inline constexpr std::size_t kMaxJobTrailerBytes = 8 * 1024;   // UEL, PJL lines, UEL, line feed
inline constexpr std::size_t kJobCancelPadding = 5768;         // zxfilter's zero bytes on a cancel
inline constexpr std::size_t kMaxJobPages = std::size_t{1} << 20;
inline constexpr uint32_t kMaxPageWidth = 1000000;             // pixels a row
inline constexpr std::string_view kJobSyncWord = "RaS2";

class JobStream {
public:
    enum class Part {
        kHeader,   // the PJL header
        kSync,     // the sync word
        kBetween,  // after the sync word or a page: a page, the padding or the trailer next
        kPage,     // inside a page
        kPadding,  // inside the cancel padding
        kTail,     // after the padding: at most the sync word and one page
        kTrailer,  // inside the trailer
        kDone,     // the trailer is whole; nothing may follow
        kFault,    // malformed (fault() says how and where); the rest is not read
    };

    // Takes the next bytes. False once the stream is malformed (also for
    // a byte after the trailer).
    bool Feed(std::string_view bytes);

    Part part() const { return part_; }
    uint64_t offset() const { return offset_; }  // bytes taken
    uint64_t partStart() const { return offset_ - pending_.size(); }  // where the part being read began
    const std::string& fault() const { return fault_; }

    // The header, whole once headerDone(); its bytes end with the ENTER
    // LANGUAGE line's line feed, where the raster stream begins.
    bool headerDone() const { return part_ != Part::kHeader && part_ != Part::kFault; }
    const std::string& header() const { return header_; }
    bool duplex() const { return duplex_; }           // SET DUPLEX=ON
    const std::string& jobName() const { return jobName_; }  // JOB NAME's value; "" without one

    // The offset of each page's header, for the pages begun before any
    // padding; page i (from 0) is whole once pagesDone() > i.
    const std::vector<uint64_t>& pageStarts() const { return pageStarts_; }
    std::size_t pagesDone() const { return pagesDone_; }
    // The offset where page `i` ends: the next page's start, or where the
    // padding or the trailer began. Only for i < pagesDone().
    uint64_t PageEnd(std::size_t i) const;

    // Where the stream's pages end (the padding or the trailer begins).
    std::optional<uint64_t> pagesEnd() const { return pagesEnd_; }
    bool cancelled() const { return cancelled_; }     // zxfilter's cancel padding came
    bool complete() const { return part_ == Part::kDone; }
    const std::string& trailer() const { return trailer_; }  // whole once complete()

private:
    void Fail(std::string what, uint64_t at);  // `at`: the fault's offset
    std::size_t TakeHeader(std::string_view bytes);
    std::size_t TakeBetween(std::string_view bytes);
    std::size_t TakePage(std::string_view bytes);
    std::size_t TakePadding(std::string_view bytes);
    std::size_t TakeTrailer(std::string_view bytes);
    bool StartPage(std::string_view header, uint64_t start);
    void HeaderLine(std::string_view line);

    Part part_ = Part::kHeader;
    uint64_t offset_ = 0;
    std::string fault_;
    std::string header_, trailer_, jobName_;
    bool duplex_ = false, synced_ = false, cancelled_ = false, tailPage_ = false;
    std::string pending_;  // a page header or the sync word being collected
    std::vector<uint64_t> pageStarts_;
    std::size_t pagesDone_ = 0;
    std::optional<uint64_t> pagesEnd_;
    std::size_t paddingLeft_ = 0;

    // Walking a page's rows.
    enum class Row { kRepeat, kCode, kSkip } row_ = Row::kRepeat;
    uint64_t rowsLeft_ = 0, pixelsLeft_ = 0, skip_ = 0;
    uint32_t width_ = 0, pixelBytes_ = 0;
};

// The job from page `first` (from 0) on: `head` (the header with its JOB
// NAME set to `name`, unchanged for its own name, and the sync word), then the stream's own bytes from
// `from` (the page's start) to its end. Page `first` may also be the one
// after the last begun, while more pages may come. nullopt when there is
// no such page.
struct JobRest {
    std::string head;
    uint64_t from = 0;
};
std::optional<JobRest> RestOfJob(const JobStream& stream, std::size_t first, std::string_view name);

// The page a job goes on from after `printed` sides came out: the first
// not printed, on a sheet boundary (a two-sided job goes on from a front
// side, so a sheet's front may print again), at most the pages begun.
std::size_t ResumePage(const JobStream& stream, long printed);

// The header with its JOB NAME line's name set to `name` (a line is added
// before ENTER LANGUAGE where it has none). `name` must be clean
// (CleanJobName).
std::string RenameJob(std::string_view header, std::string_view name);

// `text` without double quotes and control bytes, cut to `limit` bytes
// (never inside a UTF-8 character).
std::string CleanJobName(std::string_view text, std::size_t limit);

// zxfilter's trailer for a job named `title` ("" for none).
std::string BuildTrailer(std::string_view title);

// What ends a job well-formed after its last whole page as zxfilter ends a
// cancelled one: the zero padding and the trailer (the stream's own once it
// came, else zxfilter's for the job's name).
std::string CancelEnd(const JobStream& stream);

}  // namespace zxpjl
