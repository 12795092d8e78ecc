// Pipes the rendered PPM pages into zxfilter, checking every page header so
// that a page of the wrong size is reported here, and counting the pages.
// The pixels of a page that is passed on whole are moved from pipe to pipe
// (or from the file to the pipe) inside the kernel with splice(2): this
// process reads only the page headers.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "page-pump.h"
#include "write-all.h"

namespace {

// Reads a descriptor through a buffer of `bufferSize` bytes; gives up when
// `cancelled` is raised. With a buffer of one byte it never reads past what
// it was asked for, so the rest of the input can be spliced.
class Reader {
public:
    // `exact`: nothing is read beyond what Byte and Chunk are asked for, so
    // that the input may go on with another reader after a page.
    Reader(int fd, const std::atomic<bool>& cancelled, std::size_t bufferSize = 1 << 16, bool exact = false)
        : fd_(fd), cancelled_(cancelled), buffer_(bufferSize), exact_(exact) {}

    // Next byte, or -1 at the end of the input (or cancellation, or error).
    int Byte() {
        if (at_ == size_ && !Fill(exact_ ? 1 : buffer_.size())) return -1;
        return static_cast<unsigned char>(buffer_[at_++]);
    }

    // Up to `most` bytes already read or read now; empty at the end.
    std::string_view Chunk(std::size_t most) {
        if (at_ == size_ && !Fill(std::min(most, buffer_.size()))) return {};
        std::size_t take = std::min(most, size_ - at_);
        std::string_view chunk(buffer_.data() + at_, take);
        at_ += take;
        return chunk;
    }

    bool failed() const { return failed_; }
    int fd() const { return fd_; }

private:
    bool Fill(std::size_t most) {
        for (;;) {
            if (cancelled_) return false;
            ssize_t got = ::read(fd_, buffer_.data(), most);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) failed_ = true;
            if (got <= 0) return false;
            at_ = 0;
            size_ = static_cast<std::size_t>(got);
            return true;
        }
    }

    int fd_;
    const std::atomic<bool>& cancelled_;
    std::vector<char> buffer_;
    std::size_t at_ = 0;
    std::size_t size_ = 0;
    bool failed_ = false;
    const bool exact_;
};

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Reads the rest of a P6 header after its magic number ("P6" already
// taken): width, height and maxval. Returns nullopt with `error` set (for
// page `page`) when it is malformed or not of maxval 255.
template <typename NextByte>
std::optional<PpmPageSize> ReadHeaderRest(NextByte&& next, long page, std::string& error) {
    auto number = [&]() -> long {
        int c = next();
        while (IsSpace(c) || c == '#') {
            if (c == '#') {
                while (c >= 0 && c != '\n' && c != '\r') c = next();
            }
            c = next();
        }
        if (c < '0' || c > '9') return -1;
        long value = 0;
        while (c >= '0' && c <= '9') {
            if (value > 100000000) return -1;
            value = value * 10 + (c - '0');
            c = next();
        }
        return IsSpace(c) ? value : -1;
    };
    long w = number();
    long h = number();
    long maxval = number();
    if (w < 0 || h < 0 || maxval < 0) {
        error = "Page " + std::to_string(page) + " has a malformed PPM header";
        return std::nullopt;
    }
    if (maxval != 255) {
        error = "Page " + std::to_string(page) + " has maxval " + std::to_string(maxval) + "; only 255 is taken";
        return std::nullopt;
    }
    return PpmPageSize{w, h};
}


// True when all of `bytes` are 0xFF (white in RGB and in grey).
bool AllWhite(std::string_view bytes) {
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) != 0xFF) return false;
    }
    return true;
}

// Writes `count` bytes of 0xFF.
bool WriteWhite(int fd, std::size_t count, const std::atomic<bool>& cancelled) {
    static const std::string white(1 << 16, '\xFF');
    while (count > 0) {
        std::size_t piece = std::min(count, white.size());
        if (!WriteAll(fd, std::string_view(white.data(), piece), &cancelled)) return false;
        count -= piece;
    }
    return true;
}

// The largest piece moved by one splice call: the size the filter gives
// its pipes.
constexpr std::size_t kSplicePiece = kWidePipeBytes;

enum class MoveResult { Done, Cancelled, EndOfInput, ReadFailed, WriteFailed };

// Moves `count` bytes from `in` to `out`: with splice(2) while the kernel
// can, else (or after an error, which the copy then meets again and names)
// through a buffer.
MoveResult MoveBytes(int in, int out, std::size_t count, const std::atomic<bool>& cancelled) {
    bool useSplice = true;
    std::vector<char> buffer;
    while (count > 0) {
        if (cancelled) return MoveResult::Cancelled;
        if (useSplice) {
            ssize_t moved = ::splice(in, nullptr, out, nullptr, std::min(count, kSplicePiece), SPLICE_F_MOVE);
            if (moved > 0) {
                count -= static_cast<std::size_t>(moved);
                continue;
            }
            if (moved == 0) return MoveResult::EndOfInput;
            if (errno == EINTR) continue;
            useSplice = false;
            buffer.resize(1 << 16);
        }
        ssize_t got = ::read(in, buffer.data(), std::min(count, buffer.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return MoveResult::ReadFailed;
        if (got == 0) return MoveResult::EndOfInput;
        if (!WriteAll(out, std::string_view(buffer.data(), static_cast<std::size_t>(got)), &cancelled)) {
            return cancelled ? MoveResult::Cancelled : MoveResult::WriteFailed;
        }
        count -= static_cast<std::size_t>(got);
    }
    return MoveResult::Done;
}

}  // namespace

void WidenPipe(int fd) {
    // Refused when the user's pipes already hold too much; the default size
    // works too, with more switches between the processes.
    (void)::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(kSplicePiece));
}

std::string PpmHeader(long width, long height) {
    return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
}

bool WriteWhitePage(int out, long width, long height, const std::atomic<bool>& cancelled) {
    return WriteAll(out, PpmHeader(width, height), &cancelled) &&
           WriteWhite(out, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, cancelled);
}

std::optional<PpmPageSize> ReadPpmPageHeader(int in, std::string& error) {
    static const std::atomic<bool> never{false};
    Reader reader(in, never, 1);
    error.clear();
    int first = reader.Byte();
    if (first < 0) {
        if (reader.failed()) error = std::string("Unable to read the pages: ") + std::strerror(errno);
        return std::nullopt;
    }
    if (first != 'P' || reader.Byte() != '6') {
        error = "A page is no binary PPM image";
        return std::nullopt;
    }
    return ReadHeaderRest([&] { return reader.Byte(); }, 1, error);
}

PumpResult PumpPages(int in, int out, long width, long height, const std::atomic<bool>& cancelled,
                     const PumpHooks& hooks, std::string& error) {
    // Pages passed on whole are spliced, so the reader must take no byte
    // beyond a page header; pages that may be dropped are read through.
    const bool buffered = static_cast<bool>(hooks.mayDropBlank);
    // A call for a number of pages leaves the input at the end of the last:
    // the next page may be read by the next call (two renderers in turn).
    Reader reader(in, cancelled, buffered ? std::size_t{1} << 16 : 1, hooks.maxPages > 0);
    const std::string header = PpmHeader(width, height);
    const std::size_t pageBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
    auto writeFailed = [&] {
        if (cancelled) return PumpResult::Cancelled;
        error = std::string("Unable to pass the pages to zxfilter: ") + std::strerror(errno);
        return PumpResult::WriteFailed;
    };
    for (long page = 1; hooks.maxPages == 0 || page <= hooks.maxPages; ++page) {
        const bool mayDrop = hooks.mayDropBlank && hooks.mayDropBlank(page);
        int first = reader.Byte();
        if (cancelled) return PumpResult::Cancelled;
        if (first < 0) break;  // the end of the input between pages
        if (first != 'P' || reader.Byte() != '6') {
            error = "Page " + std::to_string(page) + " is no binary PPM image";
            return PumpResult::BadInput;
        }
        std::optional<PpmPageSize> size = ReadHeaderRest([&] { return reader.Byte(); }, page, error);
        if (cancelled) return PumpResult::Cancelled;
        if (!size) return PumpResult::BadInput;
        if (size->width != width || size->height != height) {
            error = "Page " + std::to_string(page) + " is " + std::to_string(size->width) + "x" +
                    std::to_string(size->height) + " pixels; the paper needs " + std::to_string(width) + "x" +
                    std::to_string(height);
            return PumpResult::BadInput;
        }
        // With dropBlankPages, the white bytes a page begins with are only
        // counted; they go out once a byte that is not white shows the page
        // is not blank.
        std::size_t heldWhite = 0;
        bool started = false;
        auto start = [&]() -> bool {
            started = true;
            if (hooks.beforePage && !hooks.beforePage(error)) return false;
            return WriteAll(out, header, &cancelled) && WriteWhite(out, heldWhite, cancelled);
        };
        if (!mayDrop && !start()) return error.empty() ? writeFailed() : PumpResult::WriteFailed;
        // A buffered reader may already hold bytes of the page: then the
        // page goes through it rather than by splice.
        std::size_t left = buffered ? pageBytes : 0;
        if (!buffered) {
            switch (MoveBytes(reader.fd(), out, pageBytes, cancelled)) {
                case MoveResult::Done:
                    break;
                case MoveResult::Cancelled:
                    return PumpResult::Cancelled;
                case MoveResult::EndOfInput:
                    error = "Page " + std::to_string(page) + " ends early";
                    return PumpResult::BadInput;
                case MoveResult::ReadFailed:
                    error = std::string("Unable to read the rendered pages: ") + std::strerror(errno);
                    return PumpResult::BadInput;
                case MoveResult::WriteFailed:
                    return writeFailed();
            }
        }
        while (left > 0) {
            std::string_view chunk = reader.Chunk(left);
            if (cancelled) return PumpResult::Cancelled;
            if (chunk.empty()) {
                error = "Page " + std::to_string(page) + " ends early";
                return PumpResult::BadInput;
            }
            left -= chunk.size();
            if (!started && AllWhite(chunk)) {
                heldWhite += chunk.size();
                continue;
            }
            if (!started && !start()) return error.empty() ? writeFailed() : PumpResult::WriteFailed;
            if (!WriteAll(out, chunk, &cancelled)) return writeFailed();
        }
        if (hooks.afterPage && !hooks.afterPage(started, error)) {
            return error.empty() ? writeFailed() : PumpResult::WriteFailed;
        }
    }
    if (reader.failed()) {
        error = std::string("Unable to read the rendered pages: ") + std::strerror(errno);
        return PumpResult::BadInput;
    }
    return PumpResult::Done;
}
