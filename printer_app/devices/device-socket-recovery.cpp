// The socket device after a dropped connection: the job's one
// send-with-retries loop (zxpjl::ResendLoop, its drops counted across the
// pieces PAPPL writes) runs each connection's part, and a new connection
// goes on from the first side the printer has not printed; see
// device-socket.h.
#include <algorithm>

#include "devices/socket-device.h"
#include "log/app-log.h"

// Runs `part` on the connection, and after each drop, once the pause is
// over, on a new one that goes on where the printer stopped. False with
// j_.error set when the job cannot go on.
bool SocketDevice::Resends(const Part& part) {
    zxpjl::ResendHooks hooks;
    hooks.connection = [&] {
        const bool again = j_.dropped;
        if (again) {
            switch (Reconnect()) {
                case Again::kFailed:
                    return zxpjl::ConnectionEnd::kDone;  // j_.error says why
                case Again::kDropped:
                    return zxpjl::ConnectionEnd::kDropped;
                case Again::kGoesOn:
                    break;
            }
        }
        const zxpjl::ConnectionEnd end = part(again);
        j_.dropped = end == zxpjl::ConnectionEnd::kDropped;
        return end;
    };
    hooks.stop = [this] { return JobCancelled(j_.job); };
    hooks.notKept = [this] { return j_.replay ? std::string() : std::string("it could not be kept"); };
    hooks.pausing = [this](int resend, std::chrono::seconds pause) {
        NoteDrop();
        LogJob(j_.job, PAPPL_LOGLEVEL_WARN,
               "The connection to the printer at %s dropped (%s); connecting again in %d s (resend %d)",
               label_.c_str(), j_.dropReason.c_str(), static_cast<int>(pause.count()), resend);
        SetMessage("Sending the job again: the connection to the printer dropped (" + j_.dropReason + ")");
    };
    const zxpjl::ResendResult result = j_.resends.Run(hooks);
    if (!result) Failed(result);
    return static_cast<bool>(result);
}

// What the connection that dropped had done, for the next one: the
// printer's page events, read to the end of what came; then it is closed.
void SocketDevice::NoteDrop() {
    if (session_ && statusOpen_) (void)session_->ReadAvailable();
    j_.drop = SocketDrop{j_.pageCountAtStart, j_.pageEvents, SidesSentHere(), session_ && statusOpen_};
    sock_.reset();
    session_.reset();
    statusOpen_ = false;
}

// The reason of a job that is not sent again.
void SocketDevice::Failed(const zxpjl::ResendResult& result) {
    switch (result.end) {
        case zxpjl::ResendEnd::kDone:
            return;
        case zxpjl::ResendEnd::kStopped:
            j_.error = "The job was cancelled and the connection to the printer at " + label_ + " dropped (" +
                       j_.dropReason + ")";
            return;
        case zxpjl::ResendEnd::kStoppedInPause:
            j_.error = "The job was cancelled while it waited to be sent again to the printer at " + label_;
            return;
        case zxpjl::ResendEnd::kTooManyDrops:
            NoteDrop();
            j_.error = "The connection to the printer at " + label_ + " dropped " + std::to_string(result.drops) +
                       " times (" + j_.dropReason + ")";
            return;
        case zxpjl::ResendEnd::kNotKept:
            NoteDrop();
            j_.error = "The connection to the printer at " + label_ + " dropped (" + j_.dropReason +
                       ") and the job could not be kept to send it again";
            return;
    }
}

// Connects again and opens the new connection's status; the printer's
// page count now against the one before says what came out after its last
// page event.
SocketDevice::Again SocketDevice::Reconnect() {
    if (std::string error = Connect(); !error.empty()) {
        j_.error = error;
        return Again::kFailed;
    }
    OpenStatus();
    const SocketDrop& drop = j_.drop;
    long printedThere = drop.pageEvents;
    if (statusOpen_ && drop.pageCountAtStart && j_.pageCountAtStart && *j_.pageCountAtStart >= *drop.pageCountAtStart) {
        printedThere = std::max(printedThere, std::min(*j_.pageCountAtStart - *drop.pageCountAtStart, drop.sidesSent));
    }
    return Resume(drop.reported || statusOpen_, static_cast<long>(j_.base) + printedThere);
}

// Goes on over the new connection: from the first side not printed, when
// the printer said (`known`) what it printed of the job (`printed`), or (a
// printer that reports nothing, a stream that cannot be followed) from the
// job's start.
SocketDevice::Again SocketDevice::Resume(bool known, long printed) {
    if (known && !j_.blind) {
        SetPrinted(printed);
        const std::size_t first = zxpjl::ResumePage(j_.stream, printed);
        if (first == j_.stream.pagesDone() && j_.stream.pagesEnd()) {
            // Every side printed before the drop: nothing goes again.
            LogJob(j_.job, PAPPL_LOGLEVEL_INFO,
                   "The printer at %s printed all %zu side(s) of the job before the connection dropped",
                   label_.c_str(), first);
            j_.allPrinted = true;
            ClearMessage();
            return Again::kGoesOn;
        }
        if (std::optional<zxpjl::JobRest> rest = zxpjl::RestOfJob(j_.stream, first, j_.stream.jobName())) {
            j_.base = first;
            LogJob(j_.job, PAPPL_LOGLEVEL_INFO,
                   "The printer at %s printed %ld side(s) of the job: it goes on from side %zu", label_.c_str(),
                   printed, first + 1);
            if (Send(rest->head) != Sent::All) {
                j_.dropReason = j_.dropReason.empty() ? "the printer took no more" : j_.dropReason;
                return Again::kDropped;
            }
            j_.sent = rest->from;
            ClearMessage();
            return Again::kGoesOn;
        }
    }
    // Again whole.
    j_.base = 0;
    j_.sent = 0;
    if (!known) {
        j_.mayRepeat = true;
        SetMessage(kMayRepeat);
        LogJob(j_.job, PAPPL_LOGLEVEL_WARN,
               "The printer at %s reports no pages: the job is sent again whole (pages may repeat)", label_.c_str());
    } else {
        ClearMessage();
    }
    return Again::kGoesOn;
}
