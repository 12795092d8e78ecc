// The socket device's view of the printer: the status exchange that opens
// each connection, what the printer reports while it has the job, the sides
// counted printed, and what the job's message says; see socket-device.h.
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>

#include "devices/device-status.h"
#include "devices/socket-device.h"
#include "job-pages.h"
#include "job-progress.h"
#include "log/app-log.h"
#include "state/job-counts.h"

namespace {

constexpr auto kStatusWait = std::chrono::seconds(5);
constexpr auto kJobEndSilence = std::chrono::seconds(60);

}  // namespace

void SocketDevice::StatusChanged(const zxpjl::PrinterStatus& status) {
    ReportPrinterStatus(papplJobGetPrinter(j_.job), status, true);
    j_.lastProgress = Clock::now();
    if (status.meaning.stopsPrinting) {
        std::string what =
            status.display.empty() ? std::string(ConditionName(status.meaning.condition)) : status.display;
        SetMessage("Waiting for the printer: " + what);
        papplJobSetReasons(j_.job, PAPPL_JREASON_PRINTER_STOPPED, PAPPL_JREASON_NONE);
        LogJob(j_.job, PAPPL_LOGLEVEL_WARN, "The printer at %s stopped: %s (code %d)", label_.c_str(), what.c_str(),
               status.code);
        j_.waiting = true;
    } else if (j_.waiting) {
        j_.waiting = false;
        ClearMessage();
        papplJobSetReasons(j_.job, PAPPL_JREASON_NONE, PAPPL_JREASON_PRINTER_STOPPED);
        LogJob(j_.job, PAPPL_LOGLEVEL_INFO, "The printer at %s prints again (code %d)", label_.c_str(), status.code);
    }
}

// Page `page` of this connection's part of the job came out.
void SocketDevice::PagePrinted(long page) {
    j_.lastProgress = Clock::now();
    j_.reported = true;
    const long sent = SidesSentHere();
    if (page > sent) {
        LogJob(j_.job, PAPPL_LOGLEVEL_WARN, "The printer at %s reports page %ld printed of the %ld sent: not counted",
               label_.c_str(), page, sent);
        return;
    }
    j_.pageEvents = std::max(j_.pageEvents, page);
    SetPrinted(static_cast<long>(j_.base) + j_.pageEvents);
}

// The printer's count at the job's end, when plausible.
void SocketDevice::JobEnded(std::optional<long> pages) {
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

// The status exchange that opens the job on a new connection; without an
// answer in time the job goes on unmonitored.
void SocketDevice::OpenStatus() {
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
    // The rest of the exchange, should the printer have stopped reading in
    // its middle, goes before any byte of the job.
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
void SocketDevice::ExpectJobName() {
    if (session_ && j_.stream.headerDone()) session_->ExpectJobName(j_.stream.jobName());
}

// Reads what the printer reported, when it has sent something.
void SocketDevice::ReadStatus(short events) {
    if (!session_ || !statusOpen_ || (events & (POLLIN | POLLHUP | POLLERR)) == 0) return;
    if (!session_->ReadAvailable()) statusOpen_ = false;  // the next send finds out why
}

// Once the job's last byte is out: the printer reports the job's end (the
// wait goes on while the printer reports a stop).
void SocketDevice::WaitForJobEnd() {
    if (!session_ || !statusOpen_) return;
    using End = zxpjl::StatusSession::EndResult;
    End end = session_->WaitJobEnd(kJobEndSilence, [this] { return JobCancelled(j_.job); });
    if (end == End::kEnded) {
        LogJob(j_.job, PAPPL_LOGLEVEL_INFO, "The printer at %s reports the job printed (%ld pages)", label_.c_str(),
               j_.printed);
    } else if (end == End::kSilent) {
        LogJob(j_.job, PAPPL_LOGLEVEL_WARN, "The printer at %s did not report the job's end within %d s",
               label_.c_str(), static_cast<int>(kJobEndSilence.count()));
    }
    statusOpen_ = false;
}

void SocketDevice::SetPrinted(long sides) {
    j_.printed = sides;
    SetPrinterCountedSides(j_.job, sides);
}

// Without the printer's reports, its impressions are the sides it took:
// those the socket had sent and the printer had acknowledged.
void SocketDevice::CountTaken() {
    if (j_.blind || j_.reported || j_.allPrinted || !sock_) return;
    int unacknowledged = 0;
    if (::ioctl(sock_.get(), SIOCOUTQ, &unacknowledged) != 0) unacknowledged = 0;
    const uint64_t taken = j_.sent - std::min<uint64_t>(j_.sent, static_cast<uint64_t>(unacknowledged));
    SetPrinted(static_cast<long>(PagesWithin(taken)));
}

// The sides whose every byte went out on this connection.
long SocketDevice::SidesSentHere() const {
    return static_cast<long>(PagesWithin(j_.sent)) - static_cast<long>(j_.base);
}

// The pages of the stream that end at or before `offset`.
std::size_t SocketDevice::PagesWithin(uint64_t offset) const { return zxpjl::PagesWithin(j_.stream, offset); }

void SocketDevice::SetMessage(const std::string& message) {
    papplJobSetMessage(j_.job, "%s", message.c_str());
    j_.messageSet = true;
}

void SocketDevice::ClearMessage() {
    if (!j_.messageSet) return;
    papplJobSetMessage(j_.job, "%s", j_.mayRepeat ? kMayRepeat : "");
    j_.messageSet = j_.mayRepeat;
}

// The job's end: what the device said while it waited goes; that pages
// may repeat stays.
void SocketDevice::EndMessages() {
    if (j_.waiting) papplJobSetReasons(j_.job, PAPPL_JREASON_NONE, PAPPL_JREASON_PRINTER_STOPPED);
    j_.waiting = false;
    if (j_.error.empty()) ClearMessage();
}
