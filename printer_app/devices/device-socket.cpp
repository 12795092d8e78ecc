// The socket:// device (raw printing, port 9100 unless the URI names one).
//
// - A printer that cannot be reached: the job waits and tries again, after
//   1, 2, 4, then every 8 seconds, for the server's device-retry-seconds;
//   meanwhile the printer shows the reason offline and the job says what it
//   waits for. Then the job ends with the reason.
// - The job stream is followed as it passes (zxpjl::JobStream): its header,
//   its pages, its end. What was sent is kept in an unnamed 0600 file in
//   TMPDIR (up to kMaxReplayBytes) for sending it again.
// - A connection that drops: after a pause that grows as connecting's does
//   (zxpjl::kResendPauses: 1, 2, 4, 8 s), a new connection takes the job
//   from the first side the printer has not reported printed (its page
//   events, or the difference of its page counts before and after), on a
//   sheet boundary, under the job's own header; at most zxpjl::kMaxResends
//   times. A printer that reports nothing gets the job again whole, and the
//   job's message says pages may repeat.
// - Impressions are the sides the printer reported printed; a printer that
//   reports nothing is counted by the sides it took. Its count at the job's
//   end counts only when plausible (zxpjl::CheckJobPages).
// - A cancelled job: sending stops at the next page boundary and zxfilter's
//   cancelled end (zero padding, trailer) follows, unless zxfilter ended the
//   stream so itself; then the connection is closed in order (shutdown,
//   drain). A printer that still reads, however slowly, is waited for; one
//   that has taken nothing and said nothing for the server's
//   device-stall-seconds is given up, and the log says so.
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "devices/device-base.h"
#include "devices/device-status.h"
#include "devices/socket-connect.h"
#include "devices/status-monitor.h"
#include "job-pages.h"
#include "job-progress.h"
#include "job-stream.h"
#include "log/app-log.h"
#include "printer-connect.h"
#include "state/job-counts.h"
#include "status-session.h"
#include "temp-file.h"
#include "unique-handle.h"
#include "write-all.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPoll = std::chrono::milliseconds(100);
constexpr auto kConnectTimeout = std::chrono::seconds(10);
constexpr auto kFirstBackoff = std::chrono::seconds(1);  // connecting: 1, 2, 4, then every 8 s
constexpr auto kMaxBackoff = std::chrono::seconds(8);
constexpr auto kEndWait = std::chrono::seconds(10);
constexpr auto kStatusWait = std::chrono::seconds(5);
constexpr auto kJobEndSilence = std::chrono::seconds(60);
constexpr std::size_t kMaxReplayBytes = std::size_t{1} << 30;
constexpr std::size_t kChunk = std::size_t{1} << 16;
constexpr int kPollMs = static_cast<int>(kPoll.count());

enum class Sent { All, Dropped, Stopped };

// The status session's word for an orderly close by the printer.
constexpr std::string_view kClosedByPrinter = "the printer closed the connection";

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

// Everything that belongs to one job on the device: set afresh when a job
// starts, so that nothing of the job before carries over to the next one
// PAPPL hands the open device.
struct JobState {
    pappl_job_t* job = nullptr;
    pappl_printer_t* printer = nullptr;  // the job's, until Done
    UniqueFd replay;                     // the stream as it came, while it fits
    zxpjl::JobStream stream;
    bool blind = false;        // the stream is not zxfilter's: sent as it comes, again whole
    uint64_t taken = 0;        // stream bytes written to the device
    uint64_t sent = 0;         // stream bytes sent on this connection, from its start
    std::size_t base = 0;      // the sides before this connection's part of the job
    long pageEvents = 0;       // the printer's page events on this connection
    std::optional<long> pageCountAtStart;  // its INFO PAGECOUNT when the connection began
    long printed = 0;          // the sides printed in all, as the job counts them
    int resends = 0;
    bool finished = false;
    bool cutForCancel = false;  // the cancelled end went out; the rest is dropped
    bool waiting = false;       // the printer reported a stop
    bool messageSet = false;    // the device set the job's message
    bool mayRepeat = false;     // sent again whole: pages may repeat
    bool reported = false;      // the printer reported pages or the job's end
    bool allPrinted = false;    // every side printed before a drop: the rest is not sent
    bool cancelSeen = false;    // the device has noticed the cancel
    Clock::time_point lastProgress;
    std::string dropReason, error;
};

class SocketDevice final : public OwnDevice, public zxpjl::StatusListener {
public:
    SocketDevice(std::string uri, SocketAddress address, std::string uriError)
        : uri_(std::move(uri)),
          address_(std::move(address)),
          label_(address_.host + ":" + address_.port),
          uriError_(std::move(uriError)) {}
    ~SocketDevice() override { WantPrinter(false); }

    bool CountsPages() const override { return countsPages_; }

    std::string BeginJob(pappl_job_t* job) override {
        sock_.reset();
        session_.reset();
        statusOpen_ = false;
        j_ = JobState{};
        j_.job = job;
        j_.printer = papplJobGetPrinter(job);
        countsPages_ = true;
        if (!uriError_.empty()) return uriError_;
        WantPrinter(true);
        std::string error;
        j_.replay = UnnamedTempFile(error);
        if (!j_.replay) NotKept(error);
        if (std::string why = Connect(); !why.empty()) {
            Done();
            return why;
        }
        OpenStatus();
        return {};
    }

    ssize_t Write(const void* bytes, std::size_t size) override {
        // After the cancelled end, or once every side printed: dropped.
        if (j_.cutForCancel || j_.allPrinted) return static_cast<ssize_t>(size);
        if (j_.finished || !sock_ || !j_.error.empty()) return -1;
        std::string_view data(static_cast<const char*>(bytes), size);
        const uint64_t chunkStart = j_.taken;
        Keep(data);
        j_.taken += size;
        const bool named = j_.stream.headerDone();
        if (!j_.blind && !j_.stream.Feed(data)) {
            j_.blind = true;
            countsPages_ = false;
            LogJob(j_.job, PAPPL_LOGLEVEL_WARN,
                   "The job is not one zxfilter wrote (%s): it goes to the printer as it is and, should the "
                   "connection drop, again whole",
                   j_.stream.fault().c_str());
        }
        if (!named && j_.stream.headerDone()) ExpectJobName();
        return Pump(data, chunkStart) ? static_cast<ssize_t>(size) : -1;
    }

    std::string EndJob(bool keep) override {
        j_.finished = true;
        const bool cancelled = JobCancelled(j_.job);
        if (!j_.error.empty() || !sock_ || (!keep && !cancelled)) {
            Close();
            return j_.error;
        }
        if (j_.allPrinted) {
            // The new connection carried nothing of the job.
        } else if (cancelled) {
            EndCancelled();
        } else {
            while (!j_.allPrinted) {
                WaitForJobEnd();
                Sent sent = EndConnection();
                if (sent == Sent::All) break;
                if (sent == Sent::Stopped || !Recover() || !Resume() || !Pump({}, j_.taken)) break;
            }
        }
        CountTaken();
        Close();
        EndMessages();
        return j_.error;
    }

    // What the printer reports while it has the job.
    void StatusChanged(const zxpjl::PrinterStatus& status) override {
        ReportPrinterStatus(papplJobGetPrinter(j_.job), status, true);
        j_.lastProgress = Clock::now();
        if (status.meaning.stopsPrinting) {
            std::string what =
                status.display.empty() ? std::string(ConditionName(status.meaning.condition)) : status.display;
            SetMessage("Waiting for the printer: " + what);
            papplJobSetReasons(j_.job, PAPPL_JREASON_PRINTER_STOPPED, PAPPL_JREASON_NONE);
            LogJob(j_.job, PAPPL_LOGLEVEL_WARN, "The printer at %s stopped: %s (code %d)", label_.c_str(),
                   what.c_str(), status.code);
            j_.waiting = true;
        } else if (j_.waiting) {
            j_.waiting = false;
            ClearMessage();
            papplJobSetReasons(j_.job, PAPPL_JREASON_NONE, PAPPL_JREASON_PRINTER_STOPPED);
            LogJob(j_.job, PAPPL_LOGLEVEL_INFO, "The printer at %s prints again (code %d)", label_.c_str(),
                   status.code);
        }
    }

    // Page `page` of this connection's part of the job came out.
    void PagePrinted(long page) override {
        j_.lastProgress = Clock::now();
        j_.reported = true;
        const long sent = SidesSentHere();
        if (page > sent) {
            LogJob(j_.job, PAPPL_LOGLEVEL_WARN,
                   "The printer at %s reports page %ld printed of the %ld sent: not counted", label_.c_str(),
                   page, sent);
            return;
        }
        j_.pageEvents = std::max(j_.pageEvents, page);
        SetPrinted(static_cast<long>(j_.base) + j_.pageEvents);
    }

    // The printer's count at the job's end, when plausible.
    void JobEnded(std::optional<long> pages) override {
        j_.reported = true;
        const long sent = SidesSentHere();
        zxpjl::PagesVerdict verdict =
            zxpjl::CheckJobPages(pages, session_ ? session_->jobPagesText() : std::string(), sent, j_.pageEvents);
        if (verdict.sides) {
            j_.pageEvents = *verdict.sides;
        } else {
            // Its page events, or the sides it took.
            if (j_.pageEvents == 0) j_.pageEvents = sent;
            LogJob(j_.job, PAPPL_LOGLEVEL_WARN,
                   "The printer at %s reports the job's end with %s: the job counts %ld sides", label_.c_str(),
                   verdict.why.c_str(), static_cast<long>(j_.base) + j_.pageEvents);
        }
        SetPrinted(static_cast<long>(j_.base) + j_.pageEvents);
    }

private:
    void SetPrinted(long sides) {
        j_.printed = sides;
        SetPrinterCountedSides(j_.job, sides);
    }

    void SetMessage(const std::string& message) {
        papplJobSetMessage(j_.job, "%s", message.c_str());
        j_.messageSet = true;
    }
    void ClearMessage() {
        if (!j_.messageSet) return;
        papplJobSetMessage(j_.job, "%s", j_.mayRepeat ? kMayRepeat : "");
        j_.messageSet = j_.mayRepeat;
    }
    static constexpr const char* kMayRepeat =
        "The connection to the printer dropped and the printer reports no pages: the job was sent again whole, "
        "and pages may have printed twice";

    // The job's end: what the device said while it waited goes; that pages
    // may repeat stays.
    void EndMessages() {
        if (j_.waiting) papplJobSetReasons(j_.job, PAPPL_JREASON_NONE, PAPPL_JREASON_PRINTER_STOPPED);
        j_.waiting = false;
        if (j_.error.empty()) ClearMessage();
    }

    // Connects, trying again with growing pauses until the retry time is
    // over. Returns "" or why not.
    std::string Connect() {
        const auto started = Clock::now();
        auto delay = std::chrono::duration_cast<Clock::duration>(kFirstBackoff);
        for (int attempt = 1;; ++attempt) {
            std::string why = TryConnect();
            if (why.empty()) {
                ReportReachable(papplJobGetPrinter(j_.job));
                LogJob(j_.job, PAPPL_LOGLEVEL_INFO, "Connected to the printer at %s", label_.c_str());
                if (attempt > 1) ClearMessage();
                return {};
            }
            if (JobCancelled(j_.job)) return "The job was cancelled while it waited for the printer at " + label_;
            const bool givingUp = Clock::now() + delay - started > Devices().retryTime;
            ReportUnreachable(papplJobGetPrinter(j_.job), "The printer at " + label_ + " cannot be reached: " + why,
                              !givingUp);
            LogJob(j_.job, PAPPL_LOGLEVEL_WARN, "The printer at %s cannot be reached (attempt %d): %s",
                   label_.c_str(), attempt, why.c_str());
            if (givingUp) {
                long seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count();
                return "The printer at " + label_ + " cannot be reached: " + why + " (" + std::to_string(attempt) +
                       (attempt == 1 ? " attempt in " : " attempts in ") + std::to_string(seconds) + " s)";
            }
            SetMessage("Waiting for the printer at " + label_ + " (attempt " + std::to_string(attempt) + "): " + why);
            if (!Pause(delay)) return "The job was cancelled while it waited for the printer at " + label_;
            delay = std::min<Clock::duration>(delay * 2, kMaxBackoff);
        }
    }

    // One attempt on each address of the host. Returns "" or why not.
    std::string TryConnect() {
        sock_.reset();
        session_.reset();
        std::string why;
        sock_ = zxpjl::ConnectPrinter(address_.host, address_.port, kConnectTimeout,
                                      [this] { return JobCancelled(j_.job); }, why);
        return why;
    }

    // The status exchange that opens the job on a new connection; without
    // an answer in time the job goes on unmonitored.
    void OpenStatus() {
        session_.reset();
        statusOpen_ = false;
        j_.pageEvents = 0;
        j_.pageCountAtStart.reset();
        j_.lastProgress = Clock::now();
        if (!Devices().statusMonitoring || !StatusMonitoringOn(uri_)) return;
        session_.emplace(sock_.get(), *this);
        ExpectJobName();
        auto cancelled = [this] { return JobCancelled(j_.job); };
        const bool answered = session_->Begin(kStatusWait, cancelled, true);
        // The rest of the exchange, should the printer have stopped reading
        // in its middle, goes before any byte of the job.
        while (session_->hasUnsent() && !cancelled() && session_->error().empty()) {
            (void)session_->Flush(kStatusWait, cancelled);
        }
        if (answered) {
            NoteStatusAnswered(uri_, true);
            ReportPrinterStatus(papplJobGetPrinter(j_.job), session_->status(), true);
            j_.pageCountAtStart = session_->status().pageCount;
            statusOpen_ = true;
            return;
        }
        if (!JobCancelled(j_.job) && session_->error().empty()) {
            NoteStatusAnswered(uri_, false);
            LogJob(j_.job, PAPPL_LOGLEVEL_WARN,
                   "The printer at %s did not answer a status request within %d s: its status is not "
                   "monitored (asked again in %d minutes)",
                   label_.c_str(), static_cast<int>(kStatusWait.count()), static_cast<int>(kSilentRetry.count()));
        }
        session_.reset();
    }

    // Once the job's header is known: the printer's job events count only
    // under the job's name.
    void ExpectJobName() {
        if (session_ && j_.stream.headerDone()) session_->ExpectJobName(j_.stream.jobName());
    }

    // Reads what the printer reported, when it has sent something.
    void ReadStatus(short events) {
        if (!session_ || !statusOpen_ || (events & (POLLIN | POLLHUP | POLLERR)) == 0) return;
        if (!session_->ReadAvailable()) statusOpen_ = false;  // the next send finds out why
    }

    // Once the job's last byte is out: the printer reports the job's end
    // (the wait goes on while the printer reports a stop).
    void WaitForJobEnd() {
        if (!session_ || !statusOpen_) return;
        using End = zxpjl::StatusSession::EndResult;
        End end = session_->WaitJobEnd(kJobEndSilence, [this] { return JobCancelled(j_.job); });
        if (end == End::kEnded) {
            LogJob(j_.job, PAPPL_LOGLEVEL_INFO, "The printer at %s reports the job printed (%ld pages)",
                   label_.c_str(), j_.printed);
        } else if (end == End::kSilent) {
            LogJob(j_.job, PAPPL_LOGLEVEL_WARN, "The printer at %s did not report the job's end within %d s",
                   label_.c_str(), static_cast<int>(kJobEndSilence.count()));
        }
        statusOpen_ = false;
    }

    // The job left the printer's hands: its media-needed goes, and so does
    // connecting-to-device of a job that gave up. (Never from the close
    // callback: PAPPL holds the printer's lock there.)
    void Done() {
        if (j_.printer != nullptr) ReportJobDone(j_.printer);
        j_.printer = nullptr;
        WantPrinter(false);
    }

    // While a job has the device, the idle status poll leaves the printer
    // alone (one connection at a time).
    void WantPrinter(bool wants) {
        if (wanting_ == wants) return;
        wanting_ = wants;
        JobWantsPrinter(uri_, wants);
    }

    void Close() {
        session_.reset();
        statusOpen_ = false;
        sock_.reset();
        Done();
    }

    // Sleeps for `time` unless the job is cancelled (false).
    bool Pause(Clock::duration time) {
        for (auto end = Clock::now() + time; Clock::now() < end;) {
            if (JobCancelled(j_.job)) return false;
            std::this_thread::sleep_for(std::min<Clock::duration>(kPoll, end - Clock::now()));
        }
        return !JobCancelled(j_.job);
    }

    // Keeps `data` for sending the job again, while it fits.
    void Keep(std::string_view data) {
        if (!j_.replay) return;
        if (j_.taken + data.size() > kMaxReplayBytes) return NotKept("the job is larger than 1 GiB");
        if (!WriteAll(j_.replay.get(), data)) return NotKept(std::strerror(errno));
    }

    void NotKept(const std::string& why) {
        j_.replay.reset();
        LogJob(j_.job, PAPPL_LOGLEVEL_WARN, "The job cannot be sent again should the connection drop: %s",
               why.c_str());
    }

    // The sides whose every byte went out on this connection.
    long SidesSentHere() const { return static_cast<long>(PagesWithin(j_.sent)) - static_cast<long>(j_.base); }

    // The pages of the stream that end at or before `offset`.
    std::size_t PagesWithin(uint64_t offset) const { return zxpjl::PagesWithin(j_.stream, offset); }

    // The next offset at or after `from` where the stream may be cut for a
    // cancel: a page's start or the end of the pages; nullopt while none
    // has come (or the pages have ended before `from`).
    std::optional<uint64_t> NextBoundary(uint64_t from) const {
        if (j_.stream.headerDone() && from <= j_.stream.header().size()) return j_.stream.header().size();
        const auto& starts = j_.stream.pageStarts();
        auto next = std::lower_bound(starts.begin(), starts.end(), from);
        if (next != starts.end()) return *next;
        if (j_.stream.pagesEnd() && *j_.stream.pagesEnd() >= from) return j_.stream.pagesEnd();
        return std::nullopt;
    }

    // Whether a cancelled job is to be cut at its next page boundary: its
    // stream can be followed. (Where zxfilter ended it itself, its padding
    // stands at the boundary after its last page; the page it may send
    // after the padding is left out too.)
    bool CutsForCancel() const { return JobCancelled(j_.job) && !j_.blind && j_.stream.headerDone(); }

    // Sends the stream's bytes from j_.sent to what has come (`chunk` holds
    // the last of them, from `chunkStart`; earlier ones are read from the
    // kept file); after a drop, connects again and goes on. False with
    // j_.error set when the job cannot go on.
    bool Pump(std::string_view chunk, uint64_t chunkStart) {
        for (;;) {
            Sent sent = PushAvailable(chunk, chunkStart);
            if (sent == Sent::All) return true;
            if (sent == Sent::Stopped) return false;
            if (!Recover() || !Resume()) return false;
        }
    }

    Sent PushAvailable(std::string_view chunk, uint64_t chunkStart) {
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
                const auto want = static_cast<std::size_t>(std::min<uint64_t>({kChunk, limit - j_.sent, chunkStart - j_.sent}));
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

    // Ends a cancelled job at the page boundary reached: zxfilter's end of
    // a cancelled job follows, and nothing more of the stream.
    Sent SendCancelledEnd() {
        LogJob(j_.job, PAPPL_LOGLEVEL_INFO,
               "Cancelled: the printer at %s gets the job's end after its %zu sent page(s)", label_.c_str(),
               PagesWithin(j_.sent));
        Sent sent = Send(zxpjl::CancelEnd(j_.stream));
        if (sent == Sent::All) j_.cutForCancel = true;
        return sent == Sent::All ? Sent::All : Sent::Stopped;
    }

    // A cancelled job at its end: cut at the page it reached when zxfilter
    // did not end it itself, then the connection closed in order.
    void EndCancelled() {
        if (!j_.cutForCancel && CutsForCancel() && !j_.stream.complete()) {
            std::optional<uint64_t> cut = NextBoundary(j_.sent);
            if (!cut || *cut != j_.sent || SendCancelledEnd() != Sent::All) {
                LogJob(j_.job, PAPPL_LOGLEVEL_WARN,
                       "Cancelled: the job's stream ends inside a page; the connection to %s is closed",
                       label_.c_str());
                return;
            }
        }
        (void)EndConnection();
    }

    // Sends all of `data` as the printer takes it. A cancelled job's
    // connection is given up only once the printer has taken nothing and
    // reported nothing for the server's device-stall-seconds.
    Sent Send(std::string_view data) {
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
    bool Stalled() {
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

    // After a dropped connection: pauses (1, 2, 4, 8 s), connects again and
    // opens its status. False with j_.error set when that cannot be done.
    bool Recover() {
        if (JobCancelled(j_.job)) {
            j_.error = "The job was cancelled and the connection to the printer at " + label_ + " dropped (" +
                       j_.dropReason + ")";
            return false;
        }
        // What the printer printed of the job before it dropped: its page
        // events, read to the end of what came.
        if (session_ && statusOpen_) (void)session_->ReadAvailable();
        const std::optional<long> countBefore = j_.pageCountAtStart;
        const long eventsBefore = j_.pageEvents;
        const long sentBefore = SidesSentHere();
        const bool reported = session_ && statusOpen_;
        sock_.reset();
        session_.reset();
        statusOpen_ = false;
        if (j_.resends >= zxpjl::kMaxResends) {
            j_.error = "The connection to the printer at " + label_ + " dropped " +
                       std::to_string(zxpjl::kMaxResends + 1) +
                       " times (" + j_.dropReason + ")";
            return false;
        }
        ++j_.resends;
        const auto delay = std::chrono::duration_cast<Clock::duration>(zxpjl::ResendPause(j_.resends));
        LogJob(j_.job, PAPPL_LOGLEVEL_WARN,
               "The connection to the printer at %s dropped (%s); connecting again in %d s (resend %d)",
               label_.c_str(), j_.dropReason.c_str(),
               static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(delay).count()), j_.resends);
        SetMessage("Sending the job again: the connection to the printer dropped (" + j_.dropReason + ")");
        if (!Pause(delay)) {
            j_.error = "The job was cancelled while it waited to be sent again to the printer at " + label_;
            return false;
        }
        if (std::string error = Connect(); !error.empty()) {
            j_.error = error;
            return false;
        }
        OpenStatus();
        // The printer's page count now against the one before says what
        // came out after its last page event.
        long printedHere = eventsBefore;
        if (statusOpen_ && countBefore && j_.pageCountAtStart && *j_.pageCountAtStart >= *countBefore) {
            printedHere = std::max(printedHere, std::min(*j_.pageCountAtStart - *countBefore, sentBefore));
        }
        resumeKnown_ = reported || statusOpen_;
        resumeSides_ = static_cast<long>(j_.base) + printedHere;
        return true;
    }

    // Goes on over the new connection: from the first side not printed, or
    // (a printer that reports nothing, a stream that cannot be followed)
    // from the job's start.
    bool Resume() {
        std::optional<zxpjl::JobRest> rest;
        if (resumeKnown_ && !j_.blind) {
            SetPrinted(resumeSides_);
            const std::size_t first = zxpjl::ResumePage(j_.stream, resumeSides_);
            if (first == j_.stream.pagesDone() && j_.stream.pagesEnd()) {
                // Every side printed before the drop: nothing goes again.
                LogJob(j_.job, PAPPL_LOGLEVEL_INFO,
                       "The printer at %s printed all %zu side(s) of the job before the connection dropped",
                       label_.c_str(), first);
                j_.allPrinted = true;
                ClearMessage();
                return true;
            }
            rest = zxpjl::RestOfJob(j_.stream, first, j_.stream.jobName());
            if (rest) {
                j_.base = first;
                LogJob(j_.job, PAPPL_LOGLEVEL_INFO,
                       "The printer at %s printed %ld side(s) of the job: it goes on from side %zu",
                       label_.c_str(), resumeSides_, first + 1);
                if (Send(rest->head) != Sent::All) {
                    j_.dropReason = j_.dropReason.empty() ? "the printer took no more" : j_.dropReason;
                    return Recover() && Resume();
                }
                j_.sent = rest->from;
                ClearMessage();
                return true;
            }
        }
        // Again whole.
        j_.base = 0;
        j_.sent = 0;
        if (!resumeKnown_) {
            j_.mayRepeat = true;
            SetMessage(kMayRepeat);
            LogJob(j_.job, PAPPL_LOGLEVEL_WARN,
                   "The printer at %s reports no pages: the job is sent again whole (pages may repeat)",
                   label_.c_str());
        } else {
            ClearMessage();
        }
        return true;
    }

    // Without the printer's reports, its impressions are the sides it took:
    // those the socket had sent and the printer had acknowledged.
    void CountTaken() {
        if (j_.blind || j_.reported || j_.allPrinted || !sock_) return;
        int unacknowledged = 0;
        if (::ioctl(sock_.get(), SIOCOUTQ, &unacknowledged) != 0) unacknowledged = 0;
        const uint64_t taken = j_.sent - std::min<uint64_t>(j_.sent, static_cast<uint64_t>(unacknowledged));
        SetPrinted(static_cast<long>(PagesWithin(taken)));
    }

    // Ends the job on the connection: the printer has it once it has
    // acknowledged every byte and closed its side, or kept quiet for
    // kEndWait after that. A reset means it dropped the job. A job
    // cancelled meanwhile still ends in order: only a printer that stalls
    // is given up.
    Sent EndConnection() {
        if (::shutdown(sock_.get(), SHUT_WR) != 0) {
            j_.dropReason = std::strerror(errno);
            return Sent::Dropped;
        }
        bool closed = false;
        int lastUnacknowledged = -1;
        auto quietSince = Clock::time_point::max();  // all acknowledged since
        for (char buffer[4096];;) {
            if (JobCancelled(j_.job) && Stalled()) return Sent::Stopped;
            pollfd ready{sock_.get(), POLLIN, 0};
            if (closed) {
                std::this_thread::sleep_for(kPoll);
            } else if (::poll(&ready, 1, kPollMs) <= 0) {
            } else if (session_ && statusOpen_) {
                // The printer's reports go on to its end (pages of a
                // cancelled job still come out).
                if (!session_->ReadAvailable()) {
                    statusOpen_ = false;
                    if (session_->error() != kClosedByPrinter) {
                        j_.dropReason = session_->error();
                        return Sent::Dropped;
                    }
                    closed = true;
                }
            } else {
                ssize_t got = ::recv(sock_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
                if (got == 0) closed = true;
                if (got > 0) j_.lastProgress = Clock::now();
                if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    j_.dropReason = std::strerror(errno);
                    return Sent::Dropped;
                }
            }
            int pending = 0;
            socklen_t size = sizeof pending;
            if (::getsockopt(sock_.get(), SOL_SOCKET, SO_ERROR, &pending, &size) == 0 && pending != 0) {
                j_.dropReason = std::strerror(pending);
                return Sent::Dropped;
            }
            int unacknowledged = 0;
            if (::ioctl(sock_.get(), SIOCOUTQ, &unacknowledged) != 0) unacknowledged = 0;
            if (unacknowledged != lastUnacknowledged) {
                if (lastUnacknowledged >= 0) j_.lastProgress = Clock::now();
                lastUnacknowledged = unacknowledged;
            }
            if (unacknowledged > 0) {
                quietSince = Clock::time_point::max();
                continue;
            }
            if (closed) return Sent::All;
            if (quietSince == Clock::time_point::max()) quietSince = Clock::now();
            if (Clock::now() - quietSince >= kEndWait) return Sent::All;
        }
    }

    std::string uri_;
    SocketAddress address_;
    std::string label_, uriError_;
    std::optional<zxpjl::StatusSession> session_;  // this connection's
    bool statusOpen_ = false;                       // the session's replies are read
    std::atomic<bool> countsPages_{true};  // the device counts the job's sides (read by zxfilter's reporter)
    UniqueFd sock_;
    JobState j_;
    bool wanting_ = false;      // JobWantsPrinter is on
    bool resumeKnown_ = false;  // Recover found what the printer printed
    long resumeSides_ = 0;
};

}  // namespace

bool OpenSocketDevice(pappl_device_t* device, const char* uri, const char* /*name*/) {
    // The connection is made when a job starts, where the job can wait for
    // the printer and say so (PAPPL would retry a failed open for ever with
    // the queue paused).
    std::string error;
    SocketAddress address = SocketUriAddress(uri, error);
    AdoptDevice(device, std::make_unique<SocketDevice>(uri, std::move(address), std::move(error)));
    return true;
}
