// The socket device's sending: the job's bytes to the printer as it takes
// them, from the copy kept of them where they came before, and a cancelled
// job's end at a page boundary; see socket-device.h.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "devices/socket-device.h"
#include "job-progress.h"
#include "log/app-log.h"
#include "temp-file.h"
#include "write-all.h"

namespace {

constexpr std::size_t kMaxReplayBytes = std::size_t{1} << 30;
constexpr std::size_t kChunk = std::size_t{1} << 16;

// An exclusive 0600 file in TMPDIR whose name is gone at once: nothing is
// left whatever happens to the job.
UniqueFd UnnamedTempFile(std::string& error) {
    std::string path = TempDirectory() + "/zxprinter-replay-XXXXXX";
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd) {
        error = std::string("Unable to create a file in ") + TempDirectory() + ": " + std::strerror(errno);
        return fd;
    }
    ::unlink(name.data());
    return fd;
}

}  // namespace

// Opens the file that keeps the job for sending it again.
void SocketDevice::KeepFromStart() {
    std::string error;
    j_.replay = UnnamedTempFile(error);
    if (!j_.replay) NotKept(error);
}

// Keeps `data` for sending the job again, while it fits.
void SocketDevice::Keep(std::string_view data) {
    if (!j_.replay) return;
    if (j_.taken + data.size() > kMaxReplayBytes) return NotKept("the job is larger than 1 GiB");
    if (!WriteAll(j_.replay.get(), data)) return NotKept(std::strerror(errno));
}

void SocketDevice::NotKept(const std::string& why) {
    j_.replay.reset();
    LogJob(j_.job, PAPPL_LOGLEVEL_WARN, "The job cannot be sent again should the connection drop: %s", why.c_str());
}

SocketDevice::Sent SocketDevice::PushAvailable(std::string_view chunk, uint64_t chunkStart) {
    if (j_.allPrinted) return Sent::All;
    const uint64_t end = j_.taken;
    std::vector<char> buffer;
    while (j_.sent < end) {
        uint64_t limit = end;
        if (CutsForCancel()) {
            std::optional<uint64_t> cut = NextBoundary(j_.sent);
            if (cut && *cut <= end) limit = *cut;
            if (cut && *cut == j_.sent) return SendCancelledEnd();
        }
        std::string_view piece;
        if (j_.sent >= chunkStart) {
            piece = chunk.substr(static_cast<std::size_t>(j_.sent - chunkStart),
                                 static_cast<std::size_t>(limit - j_.sent));
        } else {
            if (!j_.replay) {
                j_.error = "The connection to the printer at " + label_ + " dropped (" + j_.dropReason +
                           ") and the job could not be kept to send it again";
                return Sent::Stopped;
            }
            buffer.resize(kChunk);
            const auto want =
                static_cast<std::size_t>(std::min<uint64_t>({kChunk, limit - j_.sent, chunkStart - j_.sent}));
            ssize_t got = ::pread(j_.replay.get(), buffer.data(), want, static_cast<off_t>(j_.sent));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                j_.error = std::string("Unable to read the job kept for sending it again: ") + std::strerror(errno);
                return Sent::Stopped;
            }
            piece = std::string_view(buffer.data(), static_cast<std::size_t>(got));
        }
        if (Sent sent = Send(piece); sent != Sent::All) return sent;
        j_.sent += piece.size();
    }
    if (CutsForCancel()) {
        if (std::optional<uint64_t> cut = NextBoundary(j_.sent); cut && *cut == j_.sent) return SendCancelledEnd();
    }
    return Sent::All;
}

// Ends a cancelled job at the page boundary reached: zxfilter's end of a
// cancelled job follows, and nothing more of the stream.
SocketDevice::Sent SocketDevice::SendCancelledEnd() {
    LogJob(j_.job, PAPPL_LOGLEVEL_INFO, "Cancelled: the printer at %s gets the job's end after its %zu sent page(s)",
           label_.c_str(), PagesWithin(j_.sent));
    Sent sent = Send(zxpjl::CancelEnd(j_.stream));
    if (sent == Sent::All) j_.cutForCancel = true;
    return sent == Sent::All ? Sent::All : Sent::Stopped;
}

// Sends all of `data` as the printer takes it. A cancelled job's
// connection is given up only once the printer has taken nothing and
// reported nothing for the server's device-stall-seconds.
SocketDevice::Sent SocketDevice::Send(std::string_view data) {
    while (!data.empty()) {
        if (JobCancelled(j_.job) && Stalled()) return Sent::Stopped;
        const bool listen = session_ && statusOpen_;
        pollfd ready{sock_.get(), static_cast<short>(POLLOUT | (listen ? POLLIN : 0)), 0};
        if (::poll(&ready, 1, kPollMs) <= 0) continue;
        ReadStatus(ready.revents);
        if ((ready.revents & (POLLOUT | POLLERR | POLLHUP)) == 0) continue;
        ssize_t done = ::send(sock_.get(), data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (done > 0) {
            data.remove_prefix(static_cast<std::size_t>(done));
            j_.lastProgress = Clock::now();
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            j_.dropReason = std::strerror(errno);
            return Sent::Dropped;
        }
    }
    return Sent::All;
}

// For a cancelled job: true (with the reason kept and logged) once the
// printer has taken nothing and said nothing for the stall time.
bool SocketDevice::Stalled() {
    // The wait counts from the cancel at the earliest.
    if (!j_.cancelSeen) {
        j_.cancelSeen = true;
        j_.lastProgress = std::max(j_.lastProgress, Clock::now());
    }
    if (Clock::now() - j_.lastProgress < Devices().stallTime) return false;
    j_.error = "The job was cancelled and the printer at " + label_ + " took no more of it for " +
               std::to_string(Devices().stallTime.count()) + " s: the connection was given up";
    LogJob(j_.job, PAPPL_LOGLEVEL_WARN, "%s", j_.error.c_str());
    return true;
}

// The next offset at or after `from` where the stream may be cut for a
// cancel: a page's start or the end of the pages; nullopt while none has
// come (or the pages have ended before `from`).
std::optional<uint64_t> SocketDevice::NextBoundary(uint64_t from) const {
    if (j_.stream.headerDone() && from <= j_.stream.header().size()) return j_.stream.header().size();
    const auto& starts = j_.stream.pageStarts();
    auto next = std::lower_bound(starts.begin(), starts.end(), from);
    if (next != starts.end()) return *next;
    if (j_.stream.pagesEnd() && *j_.stream.pagesEnd() >= from) return j_.stream.pagesEnd();
    return std::nullopt;
}

// Whether a cancelled job is to be cut at its next page boundary: its
// stream can be followed. (Where zxfilter ended it itself, its padding
// stands at the boundary after its last page; the page it may send after
// the padding is left out too.)
bool SocketDevice::CutsForCancel() const { return JobCancelled(j_.job) && !j_.blind && j_.stream.headerDone(); }
