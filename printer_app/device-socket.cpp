// The socket:// device (raw printing, port 9100 unless the URI names one).
//
// - A printer that cannot be reached: the job waits and tries again, after
//   1, 2, 4, then every 8 seconds, for the server's device-retry-seconds;
//   meanwhile the printer shows the reason offline and the job says what it
//   waits for. Then the job ends with the reason.
// - A connection that drops: the job is sent again whole, from its start,
//   over a new connection (at most kMaxResends times). What was sent is
//   kept for that in an unnamed 0600 file in TMPDIR (up to kMaxReplayBytes).
//   The job counts as delivered once the printer has acknowledged all of it
//   and closed its side (or kept quiet for kEndWait).
// - A cancelled job: what the printer still takes goes out (zxfilter ends a
//   cancelled job well-formed), but once it has taken nothing for
//   kCancelStall, or kCancelGrace after the cancel, the connection is given
//   up, so that a printer that stopped reading never holds the job.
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

#include "device-base.h"
#include "device-status.h"
#include "job-counts.h"
#include "printer-connect.h"
#include "socket-connect.h"
#include "status-session.h"
#include "temp-file.h"
#include "unique-handle.h"
#include "write-all.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPoll = std::chrono::milliseconds(100);
constexpr auto kConnectTimeout = std::chrono::seconds(10);
constexpr auto kFirstBackoff = std::chrono::seconds(1);
constexpr auto kMaxBackoff = std::chrono::seconds(8);
constexpr auto kCancelStall = std::chrono::seconds(3);
constexpr auto kCancelGrace = std::chrono::seconds(10);
constexpr auto kEndWait = std::chrono::seconds(10);
constexpr auto kStatusWait = std::chrono::seconds(5);
constexpr auto kJobEndSilence = std::chrono::seconds(60);
constexpr int kMaxResends = 3;
constexpr std::size_t kMaxReplayBytes = std::size_t{1} << 30;
constexpr std::size_t kChunk = std::size_t{1} << 16;
constexpr int kPollMs = static_cast<int>(kPoll.count());

enum class Sent { All, Dropped, Stopped };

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

// What the printer reports while it has the job: the printer's state,
// the job waiting while the printer stops, and the pages it printed.
class JobStatusListener final : public zxpjl::StatusListener {
public:
    JobStatusListener(pappl_job_t* job, const std::string& label) : job_(job), label_(label) {}

    void StatusChanged(const zxpjl::PrinterStatus& status) override {
        ReportPrinterStatus(papplJobGetPrinter(job_), status, true);
        if (status.meaning.stopsPrinting) {
            std::string what =
                status.display.empty() ? std::string(ConditionName(status.meaning.condition)) : status.display;
            papplJobSetMessage(job_, "Waiting for the printer: %s", what.c_str());
            papplJobSetReasons(job_, PAPPL_JREASON_PRINTER_STOPPED, PAPPL_JREASON_NONE);
            papplLogJob(job_, PAPPL_LOGLEVEL_WARN, "The printer at %s stopped: %s (code %d)", label_.c_str(),
                        what.c_str(), status.code);
            waiting_ = true;
        } else if (waiting_) {
            waiting_ = false;
            papplJobSetMessage(job_, "Printing");
            papplJobSetReasons(job_, PAPPL_JREASON_NONE, PAPPL_JREASON_PRINTER_STOPPED);
            papplLogJob(job_, PAPPL_LOGLEVEL_INFO, "The printer at %s prints again (code %d)", label_.c_str(),
                        status.code);
        }
    }
    void PagePrinted(long page) override { SetPrinterCountedSides(job_, page); }
    void JobEnded(std::optional<long> pages) override {
        if (pages) SetPrinterCountedSides(job_, *pages);
    }

private:
    pappl_job_t* job_;
    const std::string& label_;
    bool waiting_ = false;
};

class SocketDevice final : public OwnDevice {
public:
    SocketDevice(std::string uri, SocketAddress address, std::string uriError)
        : uri_(std::move(uri)),
          address_(std::move(address)),
          label_(address_.host + ":" + address_.port),
          uriError_(std::move(uriError)) {}

    bool CountsPages() const override { return countsPages_; }

    std::string StartJob(pappl_job_t* job) override {
        job_ = job;
        printer_ = papplJobGetPrinter(job);
        if (!uriError_.empty()) return uriError_;
        std::string error;
        replay_ = UnnamedTempFile(error);
        if (!replay_) NotKept(error);
        if (std::string why = Connect(); !why.empty()) {
            Done();
            return why;
        }
        OpenStatus();
        return {};
    }

    ssize_t Write(const void* bytes, std::size_t size) override {
        if (finished_ || !sock_ || !error_.empty()) return -1;
        std::string_view data(static_cast<const char*>(bytes), size);
        Keep(data);
        Sent sent = Send(data);
        if (sent == Sent::All || (sent == Sent::Dropped && Resend())) return static_cast<ssize_t>(size);
        return -1;
    }

    std::string FinishJob(bool keep) override {
        finished_ = true;
        if (!error_.empty() || !sock_ || !keep || JobCancelled(job_)) {
            sock_.reset();
            Done();
            return error_;
        }
        for (;;) {
            WaitForJobEnd();
            Sent sent = EndConnection();
            if (sent == Sent::All) break;
            if (sent == Sent::Stopped || !Resend()) break;
        }
        sock_.reset();
        Done();
        return error_;
    }

private:
    // Connects, trying again with growing pauses until the retry time is
    // over. Returns "" or why not.
    std::string Connect() {
        const auto started = Clock::now();
        auto delay = std::chrono::duration_cast<Clock::duration>(kFirstBackoff);
        for (int attempt = 1;; ++attempt) {
            std::string why = TryConnect();
            if (why.empty()) {
                ReportReachable(papplJobGetPrinter(job_));
                papplLogJob(job_, PAPPL_LOGLEVEL_INFO, "Connected to the printer at %s", label_.c_str());
                return {};
            }
            if (JobCancelled(job_)) return "The job was cancelled while it waited for the printer at " + label_;
            const bool givingUp = Clock::now() + delay - started > Devices().retryTime;
            ReportUnreachable(papplJobGetPrinter(job_), "The printer at " + label_ + " cannot be reached: " + why,
                              !givingUp);
            papplLogJob(job_, PAPPL_LOGLEVEL_WARN, "The printer at %s cannot be reached (attempt %d): %s",
                        label_.c_str(), attempt, why.c_str());
            if (givingUp) {
                long seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count();
                return "The printer at " + label_ + " cannot be reached: " + why + " (" + std::to_string(attempt) +
                       (attempt == 1 ? " attempt in " : " attempts in ") + std::to_string(seconds) + " s)";
            }
            papplJobSetMessage(job_, "Waiting for the printer at %s (attempt %d): %s", label_.c_str(), attempt,
                               why.c_str());
            if (!Pause(delay)) return "The job was cancelled while it waited for the printer at " + label_;
            delay = std::min<Clock::duration>(delay * 2, kMaxBackoff);
        }
    }

    // One attempt on each address of the host. Returns "" or why not.
    std::string TryConnect() {
        sock_.reset();
        session_.reset();
        std::string why;
        sock_ = zxpjl::ConnectPrinter(address_.host, address_.port, kConnectTimeout, [this] { return JobCancelled(job_); }, why);
        return why;
    }

    // The status exchange that opens the job on a new connection; without
    // an answer in time the job goes on unmonitored.
    void OpenStatus() {
        session_.reset();
        statusOpen_ = false;
        countsPages_ = false;
        if (!Devices().statusMonitoring || !StatusMonitoringOn(uri_)) return;
        if (!listener_) listener_ = std::make_unique<JobStatusListener>(job_, label_);
        session_.emplace(sock_.get(), *listener_);
        auto cancelled = [this] { return JobCancelled(job_); };
        const bool answered = session_->Begin(kStatusWait, cancelled);
        // The rest of the exchange, should the printer have stopped reading
        // in its middle, goes before any byte of the job.
        while (session_->hasUnsent() && !cancelled() && session_->error().empty()) {
            (void)session_->Flush(kStatusWait, cancelled);
        }
        if (answered) {
            NoteStatusAnswered(uri_, true);
            ReportPrinterStatus(papplJobGetPrinter(job_), session_->status(), true);
            statusOpen_ = true;
            countsPages_ = true;
            return;
        }
        if (!JobCancelled(job_) && session_->error().empty()) {
            NoteStatusAnswered(uri_, false);
            papplLogJob(job_, PAPPL_LOGLEVEL_WARN,
                        "The printer at %s did not answer a status request within %d s: its status is not "
                        "monitored (asked again in %d minutes)",
                        label_.c_str(), static_cast<int>(kStatusWait.count()), static_cast<int>(kSilentRetry.count()));
        }
        session_.reset();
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
        End end = session_->WaitJobEnd(kJobEndSilence, [this] { return JobCancelled(job_); });
        if (end == End::kEnded) {
            std::optional<long> pages = session_->jobPages();
            papplLogJob(job_, PAPPL_LOGLEVEL_INFO, "The printer at %s reports the job printed (%s pages)",
                        label_.c_str(), pages ? std::to_string(*pages).c_str() : "no count of");
        } else if (end == End::kSilent) {
            papplLogJob(job_, PAPPL_LOGLEVEL_WARN, "The printer at %s did not report the job's end within %d s",
                        label_.c_str(), static_cast<int>(kJobEndSilence.count()));
        }
        statusOpen_ = false;
    }

    // The job left the printer's hands: its media-needed goes, and so does
    // connecting-to-device of a job that gave up. (Never from the close
    // callback: PAPPL holds the printer's lock there.)
    void Done() {
        if (printer_ != nullptr) ReportJobDone(printer_);
        printer_ = nullptr;
    }

    // Sleeps for `time` unless the job is cancelled (false).
    bool Pause(Clock::duration time) {
        for (auto end = Clock::now() + time; Clock::now() < end;) {
            if (JobCancelled(job_)) return false;
            std::this_thread::sleep_for(std::min<Clock::duration>(kPoll, end - Clock::now()));
        }
        return !JobCancelled(job_);
    }

    // Sends all of `data` as the printer takes it.
    Sent Send(std::string_view data) {
        while (!data.empty()) {
            if (JobCancelled(job_) && GiveUpAfterCancel()) return Sent::Stopped;
            const bool listen = session_ && statusOpen_;
            pollfd ready{sock_.get(), static_cast<short>(POLLOUT | (listen ? POLLIN : 0)), 0};
            if (::poll(&ready, 1, kPollMs) <= 0) continue;
            ReadStatus(ready.revents);
            if ((ready.revents & (POLLOUT | POLLERR | POLLHUP)) == 0) continue;
            ssize_t done = ::send(sock_.get(), data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (done > 0) {
                data.remove_prefix(static_cast<std::size_t>(done));
                lastProgress_ = Clock::now();
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                dropReason_ = std::strerror(errno);
                return Sent::Dropped;
            }
        }
        return Sent::All;
    }

    // After a cancel: true (with the reason kept) once the printer has
    // taken nothing for kCancelStall or kCancelGrace has passed.
    bool GiveUpAfterCancel() {
        const auto now = Clock::now();
        if (!cancelSeen_) {
            cancelSeen_ = now;
            lastProgress_ = now;
        }
        if (now - lastProgress_ < kCancelStall && now - *cancelSeen_ < kCancelGrace) return false;
        error_ = "The job was cancelled and the printer at " + label_ + " took no more of it";
        papplLogJob(job_, PAPPL_LOGLEVEL_INFO, "%s", error_.c_str());
        return true;
    }

    // Keeps `data` for sending the job again, while it fits.
    void Keep(std::string_view data) {
        if (!replay_) return;
        if (replayBytes_ + data.size() > kMaxReplayBytes) return NotKept("the job is larger than 1 GiB");
        if (!WriteAll(replay_.get(), data)) return NotKept(std::strerror(errno));
        replayBytes_ += data.size();
    }

    void NotKept(const std::string& why) {
        replay_.reset();
        papplLogJob(job_, PAPPL_LOGLEVEL_WARN, "The job cannot be sent again should the connection drop: %s",
                    why.c_str());
    }

    // After a dropped connection: connects again and sends everything kept.
    // False with error_ set when that cannot be done.
    bool Resend() {
        while (resends_ < kMaxResends) {
            ++resends_;
            sock_.reset();
            papplLogJob(job_, PAPPL_LOGLEVEL_WARN,
                        "The connection to the printer at %s dropped (%s); sending the job again from its start",
                        label_.c_str(), dropReason_.c_str());
            papplJobSetMessage(job_, "Sending the job again: the connection to the printer dropped (%s)",
                               dropReason_.c_str());
            if (!replay_) {
                error_ = "The connection to the printer at " + label_ + " dropped (" + dropReason_ +
                         ") and the job could not be kept to send it again";
                return false;
            }
            if (std::string error = Connect(); !error.empty()) {
                error_ = error;
                return false;
            }
            OpenStatus();
            Sent sent = SendKept();
            if (sent == Sent::All) return true;
            if (sent == Sent::Stopped) return false;
        }
        error_ = "The connection to the printer at " + label_ + " dropped " + std::to_string(kMaxResends + 1) +
                 " times (" + dropReason_ + ")";
        return false;
    }

    Sent SendKept() {
        std::vector<char> buffer(kChunk);
        for (std::size_t at = 0; at < replayBytes_;) {
            ssize_t got = ::pread(replay_.get(), buffer.data(), std::min(kChunk, replayBytes_ - at),
                                  static_cast<off_t>(at));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                error_ = std::string("Unable to read the job kept for sending it again: ") + std::strerror(errno);
                return Sent::Stopped;
            }
            if (Sent sent = Send({buffer.data(), static_cast<std::size_t>(got)}); sent != Sent::All) return sent;
            at += static_cast<std::size_t>(got);
        }
        return Sent::All;
    }

    // Ends the job on the connection: the printer has it once it has
    // acknowledged every byte and closed its side, or kept quiet for
    // kEndWait after that. A reset means it dropped the job.
    Sent EndConnection() {
        if (::shutdown(sock_.get(), SHUT_WR) != 0) {
            dropReason_ = std::strerror(errno);
            return Sent::Dropped;
        }
        bool closed = false;
        auto quietSince = Clock::time_point::max();  // all acknowledged since
        for (char buffer[4096];;) {
            if (JobCancelled(job_)) {
                error_ = "The job was cancelled before the printer at " + label_ + " had all of it";
                return Sent::Stopped;
            }
            pollfd ready{sock_.get(), POLLIN, 0};
            if (closed) {
                std::this_thread::sleep_for(kPoll);
            } else if (::poll(&ready, 1, kPollMs) > 0) {
                ssize_t got = ::recv(sock_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
                if (got == 0) closed = true;
                if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    dropReason_ = std::strerror(errno);
                    return Sent::Dropped;
                }
            }
            int pending = 0;
            socklen_t size = sizeof pending;
            if (::getsockopt(sock_.get(), SOL_SOCKET, SO_ERROR, &pending, &size) == 0 && pending != 0) {
                dropReason_ = std::strerror(pending);
                return Sent::Dropped;
            }
            int unacknowledged = 0;
            if (::ioctl(sock_.get(), SIOCOUTQ, &unacknowledged) != 0) unacknowledged = 0;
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
    std::unique_ptr<JobStatusListener> listener_;
    std::optional<zxpjl::StatusSession> session_;
    bool statusOpen_ = false;               // the session's replies are read
    std::atomic<bool> countsPages_{false};  // the printer's page count is the job's (read by zxfilter's reporter)
    pappl_job_t* job_ = nullptr;
    pappl_printer_t* printer_ = nullptr;  // the job's, until Done
    UniqueFd sock_, replay_;
    std::size_t replayBytes_ = 0;
    int resends_ = 0;
    bool finished_ = false;
    std::optional<Clock::time_point> cancelSeen_;
    Clock::time_point lastProgress_;
    std::string dropReason_, error_;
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
