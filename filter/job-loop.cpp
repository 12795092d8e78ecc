#include "job-loop.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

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
#include "zxfiletool.h"

namespace {

constexpr int kTempFileAttempts = 1000;
// Zero bytes sent ahead of the job end when a job is cancelled mid-page.
constexpr std::size_t kCancelPadding = 5768;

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

// Writes all of `size` bytes to `fd`. Returns false when it fell short.
bool WriteAll(int fd, const uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            ThrowIfTerminated();
            continue;
        }
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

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

// One job: the state that lives from the first page to the job end.
class JobLoop {
public:
    JobLoop(const JobSettings& settings, const FunctionTable& table, RasterState& state)
        : settings_(settings), table_(table), state_(state) {}

    // Reads and prints every page. Returns normally at the end of the input
    // or after a failed pass; throws JobCancelled on SIGTERM.
    int16_t PrintPages() {
        int64_t pageIndex = 0;
        for (;; ++pageIndex) {
            int header = ReadPpmHeader(*settings_.input);
            if (header < 0) {
                PrintError(ERR_PRINT_PHASE);
                header = 1;
            }
            if (header == 1) return pageIndex > 0 ? 0 : 1;

            if (pageIndex == 0) {
                copiesPerPage_ = (settings_.collate == 1 || settings_.copies < 2) ? 1 : settings_.copies;
            }
            for (copyIndex_ = 0; copyIndex_ < copiesPerPage_; ++copyIndex_) {
                bool replaying = settings_.collate == 0 && copiesPerPage_ > 1;
                if (replaying && copyIndex_ == 0) {
                    // Before the first pass a SIGTERM would end the process
                    // at once: hold it until the pass handles it and the
                    // file is the job's to remove.
                    HoldTerminate();
                    if (!replay_.Create()) std::fputs("ERROR: Unable to create a temporay file\n", stderr);
                } else if (replaying && replay_.open()) {
                    replay_.Rewind();
                }
                int64_t pass = copiesPerPage_ * pageIndex + copyIndex_ + 1;
                if (StartPass(pass) != 0) return 0;
                int16_t result = PrintPageBody();
                (void)FinishPass();
                if (replaying && copyIndex_ == copiesPerPage_ - 1) replay_.Remove();
                if (result != 0) return 0;
            }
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
        table_.EndJob(state_);
        band_.Release();
        replay_.Remove();
    }

private:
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

    // Makes sure the band buffer holds `size` bytes. Returns false (with a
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

    // Fills the band from the replay file (later copies) or the input.
    // Returns 0, 1 for a failed pass, or -1 when the input had no pixels.
    int ReadBand(std::size_t size) {
        uint8_t* band = band_.data();
        if (copyIndex_ > 0) {
            if (!replay_.open()) return 1;
            if (!ReadAll(replay_.fd(), band, size)) {
                std::fputs("ERROR: Reading raster data from temporary file failed!\n", stderr);
                return 1;
            }
            return 0;
        }
        std::size_t got = settings_.input->Read(band, size);
        if (got == 0) {
            std::fputs("ERROR:   Reading pixels failed\n", stderr);
            return -1;
        }
        // The buffer is reused from page to page: rows the input did not
        // deliver must read as zero.
        if (got < size) std::memset(band + got, 0, size - got);
        if (replay_.open() && !WriteAll(replay_.fd(), band, size)) {
            std::fputs("ERROR: Writing raster data to temporary file failed,"
                       "just ONE copy will be printed!\n", stderr);
            replay_.Remove();
        }
        return 0;
    }

    int16_t PrintPageBody() {
        if (settings_.pixelHeight == 0) return 0;
        int64_t rows = state_.bandRows;
        int64_t done = 0;
        int16_t result = 0;
        while (done < settings_.pixelHeight) {
            if (rows <= 0 || !AllocateBandBuffer(settings_.bytesPerLine, rows)) return 1;
            std::size_t size = static_cast<std::size_t>(settings_.bytesPerLine * rows);
            int read = ReadBand(size);
            if (read < 0) return result;
            if (read > 0) return 1;
            if (result != 0) return result;
            state_.bandBuffer = band_.data();
            result = table_.BeginPage(settings_, state_);
            if (result != 0) {
                std::fprintf(stderr, "%s%s", "ERROR: ", "Initializing the printer for new page failed.\n");
                return result;
            }
            result = table_.WriteBand(settings_, state_);
            rows = state_.bandRows;
            done += rows;
        }
        return result;
    }

    const JobSettings& settings_;
    const FunctionTable& table_;
    RasterState& state_;
    BandBuffer band_;
    int64_t copiesPerPage_ = 1;
    int64_t copyIndex_ = 0;
    ReplayFile replay_;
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
