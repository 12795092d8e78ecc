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
#include <netdb.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "device-base.h"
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

struct SocketAddress {
    std::string host, port;
};

// The host and port of a socket: URI (port 9100 when it names none); ""
// with `error` set when it names no host.
SocketAddress SocketUriAddress(const std::string& uri, std::string& error) {
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user, host,
                        sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK ||
        host[0] == '\0') {
        error = "The device URI " + uri + " names no printer";
        return {};
    }
    return {host, std::to_string(port > 0 ? port : 9100)};
}

class SocketDevice final : public OwnDevice {
public:
    SocketDevice(SocketAddress address, std::string uriError)
        : address_(std::move(address)), label_(address_.host + ":" + address_.port), uriError_(std::move(uriError)) {}

    std::string StartJob(pappl_job_t* job) override {
        job_ = job;
        if (!uriError_.empty()) return uriError_;
        std::string error;
        replay_ = UnnamedTempFile(error);
        if (!replay_) NotKept(error);
        return Connect();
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
            return error_;
        }
        for (;;) {
            Sent sent = EndConnection();
            if (sent == Sent::All) break;
            if (sent == Sent::Stopped || !Resend()) break;
        }
        sock_.reset();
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
                papplPrinterSetReasons(papplJobGetPrinter(job_), PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
                papplLogJob(job_, PAPPL_LOGLEVEL_INFO, "Connected to the printer at %s", label_.c_str());
                return {};
            }
            if (JobCancelled(job_)) return "The job was cancelled while it waited for the printer at " + label_;
            papplPrinterSetReasons(papplJobGetPrinter(job_), PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
            papplLogJob(job_, PAPPL_LOGLEVEL_WARN, "The printer at %s cannot be reached (attempt %d): %s",
                        label_.c_str(), attempt, why.c_str());
            if (Clock::now() + delay - started > Devices().retryTime) {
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
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        if (int status = ::getaddrinfo(address_.host.c_str(), address_.port.c_str(), &hints, &list); status != 0) {
            return ::gai_strerror(status);
        }
        std::unique_ptr<addrinfo, void (*)(addrinfo*)> owner(list, ::freeaddrinfo);
        std::string why = "no address";
        for (addrinfo* at = list; at != nullptr; at = at->ai_next) {
            UniqueFd fd(::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, at->ai_protocol));
            if (!fd) {
                why = std::strerror(errno);
                continue;
            }
            if (::connect(fd.get(), at->ai_addr, at->ai_addrlen) != 0 && errno != EINPROGRESS) {
                why = std::strerror(errno);
                continue;
            }
            int error = 0;
            for (auto deadline = Clock::now() + kConnectTimeout;;) {
                pollfd ready{fd.get(), POLLOUT, 0};
                if (::poll(&ready, 1, kPollMs) > 0) {
                    socklen_t size = sizeof error;
                    ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size);
                    break;
                }
                if (JobCancelled(job_)) return "cancelled";
                if (Clock::now() >= deadline) {
                    error = ETIMEDOUT;
                    break;
                }
            }
            if (error != 0) {
                why = std::strerror(error);
                continue;
            }
            int on = 1;
            ::setsockopt(fd.get(), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
            sock_ = std::move(fd);
            return {};
        }
        return why;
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
            pollfd ready{sock_.get(), POLLOUT, 0};
            if (::poll(&ready, 1, kPollMs) <= 0) continue;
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

    SocketAddress address_;
    std::string label_, uriError_;
    pappl_job_t* job_ = nullptr;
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
    AdoptDevice(device, std::make_unique<SocketDevice>(std::move(address), std::move(error)));
    return true;
}
