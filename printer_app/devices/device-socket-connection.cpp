// The socket device's connection: reaching the printer, with attempts that
// the job waits for and tells of, and the job's end on a connection, in
// order; see socket-device.h.
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "connect-retries.h"
#include "devices/device-status.h"
#include "devices/socket-device.h"
#include "devices/status-monitor.h"
#include "log/app-log.h"

namespace {

constexpr auto kConnectTimeout = std::chrono::seconds(10);
constexpr auto kFirstBackoff = std::chrono::seconds(1);  // connecting: 1, 2, 4, then every 8 s
constexpr auto kMaxBackoff = std::chrono::seconds(8);
constexpr auto kEndWait = std::chrono::seconds(10);

// The status session's word for an orderly close by the printer.
constexpr std::string_view kClosedByPrinter = "the printer closed the connection";

}  // namespace

// Connects, trying again with growing pauses until the server's retry
// time is over; each attempt has its whole time. Returns "" or why not.
std::string SocketDevice::Connect() {
    sock_.reset();
    session_.reset();
    zxpjl::ConnectPlan plan;
    plan.giveUpAfter = Devices().retryTime;
    plan.tryTimeout = kConnectTimeout;
    plan.shortestTry = kConnectTimeout;
    plan.firstPause = kFirstBackoff;
    plan.longestPause = kMaxBackoff;
    // Each failed attempt: the printer shows the reason offline, and the
    // job what it waits for while another attempt follows.
    auto failed = [this](const zxpjl::FailedAttempt& attempt) {
        const bool again = attempt.pause.count() > 0;
        ReportUnreachable(papplJobGetPrinter(j_.job), "The printer at " + label_ + " cannot be reached: " + attempt.why,
                          again);
        LogJob(j_.job, PAPPL_LOGLEVEL_WARN, "The printer at %s cannot be reached (attempt %d): %s", label_.c_str(),
               attempt.number, attempt.why.c_str());
        if (again) {
            SetMessage("Waiting for the printer at " + label_ + " (attempt " + std::to_string(attempt.number) +
                       "): " + attempt.why);
        }
    };
    zxpjl::ConnectResult connected = zxpjl::ConnectWithRetries(
        address_.host, address_.port, plan, [this] { return JobCancelled(j_.job); }, failed);
    switch (connected.end) {
        case zxpjl::ConnectEnd::kConnected:
            sock_ = std::move(connected.printer);
            ReportReachable(papplJobGetPrinter(j_.job));
            LogJob(j_.job, PAPPL_LOGLEVEL_INFO, "Connected to the printer at %s", label_.c_str());
            if (connected.attempts > 1) ClearMessage();
            return {};
        case zxpjl::ConnectEnd::kStopped:
            break;
        case zxpjl::ConnectEnd::kGaveUp: {
            const long seconds = std::chrono::duration_cast<std::chrono::seconds>(connected.elapsed).count();
            return "The printer at " + label_ + " cannot be reached: " + connected.why + " (" +
                   std::to_string(connected.attempts) + (connected.attempts == 1 ? " attempt in " : " attempts in ") +
                   std::to_string(seconds) + " s)";
        }
    }
    return "The job was cancelled while it waited for the printer at " + label_;
}

// Ends the job on the connection: the printer has it once it has
// acknowledged every byte and closed its side, or kept quiet for kEndWait
// after that. A reset means it dropped the job. A job cancelled meanwhile
// still ends in order: only a printer that stalls is given up.
SocketDevice::Sent SocketDevice::EndConnection() {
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

void SocketDevice::Close() {
    session_.reset();
    statusOpen_ = false;
    sock_.reset();
    Done();
}

// The job left the printer's hands: its media-needed goes, and so does
// connecting-to-device of a job that gave up. (Never from the close
// callback: PAPPL holds the printer's lock there.)
void SocketDevice::Done() {
    if (j_.printer != nullptr) ReportJobDone(j_.printer);
    j_.printer = nullptr;
    WantPrinter(false);
}

// While a job has the device, the idle status poll leaves the printer
// alone (one connection at a time).
void SocketDevice::WantPrinter(bool wants) {
    if (wanting_ == wants) return;
    wanting_ = wants;
    JobWantsPrinter(uri_, wants);
}
