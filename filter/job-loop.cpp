#include "job-loop.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "band-buffer.h"
#include "page-input.h"
#include "ppm-reader.h"
#include "printer-output.h"
#include "terminate-signal.h"
#include "unique-handle.h"
#include "write-all.h"
#include "zxfiletool.h"

namespace {

constexpr int kTempFileAttempts = 1000;
// Zero bytes sent ahead of the job end when a job is cancelled mid-page.
constexpr std::size_t kCancelPadding = 5768;
// Bytes of raw rows read and encoded at a time (a turned page is read whole).
constexpr std::size_t kBandBytes = 512 * 1024;

// The replay file of the current page: its raw rows, for the later copies.
// Removed when its owner goes away.
class ReplayFile {
public:
    ReplayFile() = default;
    ~ReplayFile() { Remove(); }
    ReplayFile(const ReplayFile&) = delete;
    ReplayFile& operator=(const ReplayFile&) = delete;

    bool Create() {
        fd_.reset(CreateTempFile(path_));
        return static_cast<bool>(fd_);
    }
    bool open() const { return static_cast<bool>(fd_); }
    int fd() const { return fd_.get(); }
    void Rewind() { ::lseek(fd_.get(), 0, SEEK_SET); }
    void Remove() {
        if (!fd_) return;
        fd_.reset();
        ::unlink(path_.c_str());
    }

private:
    UniqueFd fd_;
    std::string path_;
};

// Reads exactly `size` bytes from `fd`. Returns false on an error or an
// early end of the file.
bool ReadAll(int fd, uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t got = ::read(fd, data, size);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            ThrowIfTerminated();
            continue;
        }
        if (got <= 0) return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// The copies figure of the "PAGE: n copies" lines that ZXFILTER_PAGE_LINES
// asks for, or 0 when the variable is unset (no lines: the default). A
// caller that hands the renderer's pages straight to the filter counts them
// by these lines.
int PageLineCopies() {
    const char* value = std::getenv("ZXFILTER_PAGE_LINES");
    if (value == nullptr) return 0;
    char* end = nullptr;
    long copies = std::strtol(value, &end, 10);
    return (end != value && *end == '\0' && copies > 0 && copies <= 999) ? static_cast<int>(copies) : 0;
}

// Where the rows of a pass come from.
enum class PassSource {
    kInput,   // the input; stored in the page's replay file when one is open
    kReplay,  // the page's replay file (a later copy)
    kWhite,   // no page: a white back side that completes a sheet
};

// One job: the state that lives from the first page to the job end.
class JobLoop {
public:
    JobLoop(const JobSettings& settings, const FunctionTable& table, RasterState& state)
        : settings_(settings), table_(table), state_(state) {}

    // Reads and prints every page. Returns normally at the end of the input
    // or after a failed pass; throws JobCancelled on SIGTERM.
    int16_t PrintPages() {
        for (int64_t pageIndex = 0;; ++pageIndex) {
            if (!ReadHeader()) return pageIndex > 0 ? 0 : 1;
            if (pageIndex == 0) {
                copiesPerPage_ = (settings_.collate == 1 || settings_.copies < 2) ? 1 : settings_.copies;
            }
            bool replaying = settings_.collate == 0 && copiesPerPage_ > 1;
            bool goOn = replaying && settings_.duplex != kDuplexNone ? PrintSheetCopies() : PrintPageCopies();
            if (!goOn || inputEnded_) return 0;
        }
    }

    // True once the job header has been written.
    bool JobStarted() const { return jobStarted_; }

    // Ends the job after a cancel: padding, the last page file, the trailer.
    void Cancel() {
        IgnoreTerminate();
        ClearTerminateRequest();
        static const uint8_t zeros[kCancelPadding] = {};
        (void)WriteToPrinter(zeros, sizeof zeros);
        DiscardOpenPage(state_);
        table_.EndJob(state_);
        band_.Release();
        front_.Remove();
        back_.Remove();
    }

private:
    // Reads the next page header. Returns false at the end of the input; a
    // malformed header is reported and ends the input.
    bool ReadHeader() {
        int header = ReadPpmHeader(*settings_.input);
        if (header < 0) {
            PrintError(ERR_PRINT_PHASE);
            header = 1;
        }
        if (header == 1) inputEnded_ = true;
        return header == 0;
    }

    // Creates a replay file for the page whose header was just read.
    void CreateReplay(ReplayFile& replay) {
        // Before the first pass a SIGTERM would end the process at once:
        // hold it until the pass handles it and the file is the job's to
        // remove.
        HoldTerminate();
        if (!replay.Create()) std::fputs("ERROR: Unable to create a temporay file\n", stderr);
    }

    // Prints the page whose header was just read, once per copy, the later
    // copies from its replay file (1, 1, 2, 2). Returns false when the job
    // ends.
    bool PrintPageCopies() {
        bool replaying = settings_.collate == 0 && copiesPerPage_ > 1;
        for (int64_t copy = 0; copy < copiesPerPage_; ++copy) {
            if (replaying && copy == 0) {
                CreateReplay(front_);
            } else if (replaying && front_.open()) {
                front_.Rewind();
            }
            bool last = replaying && copy == copiesPerPage_ - 1;
            if (!RunPass(copy == 0 ? PassSource::kInput : PassSource::kReplay, front_, last)) return false;
        }
        return true;
    }

    // Two-sided uncollated copies repeat whole sheets: the page whose header
    // was just read is the front, the next page of the input (if any) the
    // back, and the sheet is printed once per copy (1, 2, 1, 2). Each copy
    // ends on a back side, so that the next one starts on a front: after an
    // odd number of printed sides (no back page, or a blank side skipped) a
    // white back side follows. Each page is read once and replayed from its
    // own file, removed after the page's last copy. Returns false when the
    // job ends.
    bool PrintSheetCopies() {
        CreateReplay(front_);
        if (!RunPass(PassSource::kInput, front_, false)) return false;
        bool hasBack = ReadHeader();
        if (hasBack) {
            CreateReplay(back_);
            if (!RunPass(PassSource::kInput, back_, false)) return false;
        }
        if (!CompleteSheet()) return false;
        for (int64_t copy = 1; copy < copiesPerPage_; ++copy) {
            bool last = copy == copiesPerPage_ - 1;
            if (front_.open()) front_.Rewind();
            if (!RunPass(PassSource::kReplay, front_, last)) return false;
            if (hasBack) {
                if (back_.open()) back_.Rewind();
                if (!RunPass(PassSource::kReplay, back_, last)) return false;
            }
            if (!CompleteSheet()) return false;
        }
        return true;
    }

    // Adds a white back side when the printed sides leave a sheet open.
    // Returns false when the job ends.
    bool CompleteSheet() {
        if (state_.spool->sideCount % 2 == 0) return true;
        return RunPass(PassSource::kWhite, front_, false);
    }

    // One pass: one copy of one page (or a white side). `replay` is the
    // page's replay file, removed after the pass when `lastUse`. Returns
    // false when the job ends.
    bool RunPass(PassSource source, ReplayFile& replay, bool lastUse) {
        if (StartPass(++passCount_) != 0) return false;
        int16_t result = PrintPageBody(source, replay);
        (void)FinishPass();
        if (lastUse) replay.Remove();
        return result == 0;
    }

    int16_t StartPass(int64_t pass) {
        InstallTerminateHandler();
        if (pass == 1) {
            int16_t result = table_.BeginJob(settings_, state_);
            if (result != 0) {
                std::fprintf(stderr, "%s%s", "ERROR: ", "Initializing printer for new job failed.\n");
                return result;
            }
            jobStarted_ = true;
        }
        return 0;
    }

    int16_t FinishPass() {
        int16_t result = table_.EndPage(settings_, state_);
        if (result == 0) {
            IgnoreTerminate();
            // A SIGTERM that came after the last check of the pass still counts.
            ThrowIfTerminated();
        }
        return result;
    }

    // Makes sure the band buffer holds `rows` rows. Returns false (with a
    // message) when it cannot.
    bool AllocateBandBuffer(int64_t bytesPerLine, int64_t rows) {
        if (bytesPerLine == 0) {
            std::fputs("Invalid Parameter(s).\n", stderr);
            return false;
        }
        std::size_t size = static_cast<std::size_t>(bytesPerLine) * static_cast<std::size_t>(rows);
        // The buffer is kept from pass to pass: every page has the same size.
        if (band_ && band_.size() >= size) return true;
        if (!band_.Allocate(size)) {
            std::fprintf(stderr, "%s%s", "ERROR: ", "Insufficient memory!\n");
            return false;
        }
        return true;
    }

    // Fills `size` bytes of the band from the input, the replay file or with
    // white. Returns 0, 1 for a failed pass, or -1 when the input had no
    // pixels for the page at all.
    int ReadBand(std::size_t size, PassSource source, ReplayFile& replay, bool firstBand) {
        uint8_t* band = band_.data();
        if (source == PassSource::kWhite) {
            // Nothing writes into the band: later bands keep their white.
            if (firstBand) std::memset(band, 0xFF, size);
            return 0;
        }
        if (source == PassSource::kReplay) {
            if (!replay.open()) return 1;
            if (!ReadAll(replay.fd(), band, size)) {
                std::fputs("ERROR: Reading raster data from temporary file failed!\n", stderr);
                return 1;
            }
            return 0;
        }
        std::size_t got = settings_.input->Read(band, size);
        if (got == 0 && firstBand) {
            std::fputs("ERROR:   Reading pixels failed\n", stderr);
            return -1;
        }
        // A page cut short by the end of the input: the rows it did not
        // deliver read as zero.
        if (got < size) std::memset(band + got, 0, size - got);
        if (replay.open() &&
            !WriteAll(replay.fd(), std::string_view(reinterpret_cast<const char*>(band), size), TerminateRequested)) {
            if (errno == EINTR) ThrowIfTerminated();
            std::fputs("ERROR: Writing raster data to temporary file failed,"
                       "just ONE copy will be printed!\n", stderr);
            replay.Remove();
        }
        return 0;
    }

    // Reads one copy of one page and encodes it. The rows go through in
    // bands of about kBandBytes, each encoded right after it is read, while
    // it is still in the cache and while the producer of the pages goes on
    // with the next rows. A turned back side is encoded from its last row
    // up, so it is read whole. Returns the status of the pass.
    int16_t PrintPageBody(PassSource source, ReplayFile& replay) {
        const int64_t height = settings_.pixelHeight;
        const int64_t bytesPerLine = settings_.bytesPerLine;
        const uint64_t sidesBefore = state_.spool != nullptr ? state_.spool->sideCount : 0;
        if (height == 0) return 0;
        int64_t bandRows = height;
        if (bytesPerLine > 0 && !NextSideTurned(settings_, state_)) {
            bandRows = std::clamp<int64_t>(static_cast<int64_t>(kBandBytes) / bytesPerLine, 1, height);
        }
        if (!AllocateBandBuffer(bytesPerLine, bandRows)) return 1;
        // A white side that completes a sheet is printed even where blank
        // pages are skipped.
        if (source == PassSource::kWhite) {
            state_.pageFlags |= kSheetFiller;
        } else {
            state_.pageFlags &= static_cast<uint16_t>(~kSheetFiller);
        }
        for (int64_t done = 0; done < height;) {
            int64_t rows = std::min(bandRows, height - done);
            int read = ReadBand(static_cast<std::size_t>(rows * bytesPerLine), source, replay, done == 0);
            if (read < 0) return 0;  // the page is not sent; the job goes on
            if (read > 0) {
                DiscardOpenPage(state_);
                return 1;
            }
            if (done == 0) {
                int16_t result = table_.BeginPage(settings_, state_);
                if (result != 0) {
                    std::fprintf(stderr, "%s%s", "ERROR: ", "Initializing the printer for new page failed.\n");
                    return result;
                }
            }
            state_.bandBuffer = band_.data();
            state_.bandRows = rows;
            int16_t result = table_.WriteBand(settings_, state_);
            if (result != 0) {
                DiscardOpenPage(state_);
                return result;
            }
            done += rows;
        }
        // One line for each side printed: a page left out as blank has none,
        // its copies neither; a white side completing a sheet has its own.
        const bool printed = state_.spool != nullptr && state_.spool->sideCount > sidesBefore;
        if (pageLineCopies_ > 0 && printed && source != PassSource::kReplay) {
            int copies = source == PassSource::kInput ? pageLineCopies_ : 1;
            std::fprintf(stderr, "PAGE: %lld %d\n", static_cast<long long>(++pagesRead_), copies);
        }
        return 0;
    }

    const JobSettings& settings_;
    const FunctionTable& table_;
    RasterState& state_;
    BandBuffer band_;
    const int pageLineCopies_ = PageLineCopies();
    int64_t pagesRead_ = 0;
    int64_t copiesPerPage_ = 1;
    int64_t passCount_ = 0;
    bool inputEnded_ = false;
    ReplayFile front_;  // replay file of the page (of the sheet's front)
    ReplayFile back_;   // replay file of the sheet's back
    bool jobStarted_ = false;
};

}  // namespace

int SetFunctionTable(FunctionTable& table, int family) {
    if (family < 3 || family > 5) return 1;
    table.BeginJob = BeginJob;
    table.EndJob = EndJob;
    table.BeginPage = BeginPage;
    table.EndPage = EndPage;
    table.WriteBand = WriteBand;
    return 0;
}

int CreateTempFile(std::string& path) {
    const char* dir = std::getenv("TMPDIR");
    if (dir == nullptr) dir = "/tmp";
    for (int attempt = 0; attempt < kTempFileAttempts; ++attempt) {
        timeval now {};
        ::gettimeofday(&now, nullptr);
        char name[32];
        std::snprintf(name, sizeof name, "/%08lx%05lx", static_cast<unsigned long>(now.tv_sec),
                      static_cast<unsigned long>(now.tv_usec));
        path = std::string(dir) + name;
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -1;
    }
    return -1;
}

int16_t RunJob(const JobSettings& settings) {
    RasterState state{};
    FunctionTable table;
    if (SetFunctionTable(table) != 0) {
        std::fprintf(stderr, "%s%s", "ERROR: ", "Setting function table failed!\n");
        return 1;
    }
    std::unique_ptr<SpoolRecord> spool;
    try {
        spool = std::make_unique<SpoolRecord>();
    } catch (const std::bad_alloc&) {
        std::fputs("molloc fasle\n", stderr);
        return 1;
    }
    state.spool = spool.get();
    (void)PrepareTerminateSignal();

    JobLoop loop(settings, table, state);
    try {
        if (loop.PrintPages() != 0) {
            table = FunctionTable{};
            std::fprintf(stderr, "%s%s", "ERROR: ", "No pages found!\n");
            return 1;
        }
    } catch (const JobCancelled&) {
        loop.Cancel();
        return 0;
    } catch (const std::bad_alloc&) {
        // Out of memory in the middle of a pass: end the job like a failed
        // pass, so that what is complete is sent and no page file is left.
        std::fprintf(stderr, "%s%s", "ERROR: ", "Insufficient memory!\n");
        if (!loop.JobStarted()) {
            IgnoreTerminate();
            return 1;
        }
    }
    IgnoreTerminate();
    table.EndJob(state);
    table = FunctionTable{};
    std::fprintf(stderr, "%s%s", "INFO: ", "The printer is ready to print.\n");
    return 0;
}
