#include "backend-run.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "connect-retries.h"
#include "cups-reporter.h"
#include "device-uri.h"
#include "job-keeper.h"
#include "job-progress.h"
#include "job-pump.h"
#include "job-sender.h"
#include "resend-loop.h"
#include "status-session.h"
#include "stop-flag.h"
#include "write-all.h"

namespace zxsocket {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kSlice{100};

// The status session's word for a printer that closed the connection in
// order (any other end of it is a drop).
constexpr std::string_view kClosedInOrder = "the printer closed the connection";

// One whole line on standard error in one write, so that the scheduler
// never sees two lines mixed.
void WriteLine(std::string_view line) {
    std::string out(line);
    out += '\n';
    (void)WriteAll(STDERR_FILENO, out);
}

bool Stop() { return StopRequested(); }

std::string Where(const DeviceUri& uri) {
    bool ipv6 = uri.host.find(':') != std::string::npos;
    return (ipv6 ? "[" + uri.host + "]" : uri.host) + ":" + std::to_string(uri.port);
}

std::string Pages(long n) { return std::to_string(n) + (n == 1 ? " page" : " pages"); }

enum class Closed { kInOrder, kDropped, kGivenUp };

// After the job: no more bytes from us; the printer's replies are read
// until it closes, for at most `wait` (a cancel ends the wait unless
// `cancelled` says it came before: then the wait is the drain of a
// cancelled job's end). kDropped when the connection broke (a reset)
// rather than closed.
Closed CloseGently(int fd, zxpjl::StatusSession& session, milliseconds wait, bool cancelled = false) {
    ::shutdown(fd, SHUT_WR);
    const Clock::time_point deadline = Clock::now() + wait;
    while ((cancelled || !Stop()) && Clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(kSlice.count())) > 0 && !session.ReadAvailable()) {
            return session.error() == kClosedInOrder ? Closed::kInOrder : Closed::kDropped;
        }
    }
    return Closed::kGivenUp;
}

// What a connection that dropped leaves to know for the next one.
struct DropRecord {
    std::string why;
    long sentHere = 0;                  // the sides that went out whole on it
    long reportedHere = 0;              // the sides the printer reported printed of them
    std::optional<long> countAtStart;   // the printer's page count when it began
    bool answered = false;              // the printer answered status on it
};

class JobRun {
public:
    JobRun(const BackendOptions& options, const DeviceUri& uri, JobSender& sender)
        : options_(options), uri_(uri), where_(Where(uri)), reporter_(WriteLine), sender_(sender) {}

    int Run();

private:
    // What one connection's part of the job came to: kDropped (drop_ says
    // how) when the connection broke before the printer had it all;
    // otherwise the job has ended with the backend's exit status `exit`.
    struct [[nodiscard]] ConnectionResult {
        zxpjl::ConnectionEnd end = zxpjl::ConnectionEnd::kDone;
        int exit = kExitOk;
    };
    static ConnectionResult Ended(int exit) { return {zxpjl::ConnectionEnd::kDone, exit}; }
    ConnectionResult Connection();
    // After a drop: where the job goes on over the new connection, once
    // its status is in. The exit status when it does not go on; nullopt
    // when it does.
    [[nodiscard]] std::optional<int> Resume(const zxpjl::StatusSession& session);

    const BackendOptions& options_;
    const DeviceUri& uri_;
    const std::string where_;
    CupsReporter reporter_;
    JobSender& sender_;
    zxpjl::ResendLoop resends_;
    std::optional<DropRecord> drop_;  // the connection before this one dropped
};

int JobRun::Run() {
    int exit = kExitOk;
    zxpjl::ResendHooks hooks;
    hooks.connection = [&] {
        const ConnectionResult part = Connection();
        exit = part.exit;
        return part.end;
    };
    hooks.stop = Stop;
    hooks.notKept = [&] { return sender_.notKept(); };
    hooks.pausing = [&](int resend, std::chrono::seconds pause) {
        reporter_.Progress("The connection to the printer dropped; sending the job again in " +
                           std::to_string(pause.count()) + " s");
        WriteLine("DEBUG: zxsocket: the connection to " + where_ + " dropped (" + drop_->why + "); resend " +
                  std::to_string(resend) + " of at most " + std::to_string(zxpjl::kMaxResends));
    };
    const zxpjl::ResendResult sent = resends_.Run(hooks);
    if (sent) return exit;
    switch (sent.end) {
        case zxpjl::ResendEnd::kDone:
            break;
        case zxpjl::ResendEnd::kStopped:
            WriteLine("INFO: Job cancelled; the connection to the printer dropped (" + drop_->why +
                      "), and a cancelled job is not sent again");
            reporter_.ClearAll();
            return kExitOk;
        case zxpjl::ResendEnd::kStoppedInPause:
            WriteLine("INFO: Job cancelled while it waited to be sent again");
            reporter_.ClearAll();
            return kExitOk;
        case zxpjl::ResendEnd::kTooManyDrops:
            reporter_.ClearAll();
            WriteLine("ERROR: The printer closed the connection during the job " + std::to_string(sent.drops) +
                      " times (" + drop_->why + "); the job is not sent again");
            return kExitFailed;
        case zxpjl::ResendEnd::kNotKept:
            reporter_.ClearAll();
            WriteLine("ERROR: The printer closed the connection during the job (" + drop_->why +
                      "), and the job cannot be sent again: " + sent.notKept);
            return kExitFailed;
    }
    return kExitFailed;
}

std::optional<int> JobRun::Resume(const zxpjl::StatusSession& session) {
    const DropRecord& drop = *drop_;
    // What came out before the drop: the printer's page events, or the
    // difference of its page counts before and after.
    long printedThere = drop.reportedHere;
    const std::optional<long> countNow = session.status().pageCount;
    const bool answered = session.beginAnswered();
    if (answered && drop.countAtStart && countNow && *countNow >= *drop.countAtStart) {
        printedThere = std::max(printedThere, std::min(*countNow - *drop.countAtStart, drop.sentHere));
    }
    // Only a connection whose printer answered status can have said what
    // it printed.
    const bool known = drop.answered && !sender_.blind();
    const long printed = static_cast<long>(sender_.base()) + printedThere;
    if (known) {
        reporter_.CountPrinted(printed);
        const std::size_t first = zxpjl::ResumePage(sender_.stream(), printed);
        if (sender_.AllPrinted(first)) {
            WriteLine("INFO: The printer printed all " + Pages(printed) + " of the job before the connection dropped");
            return kExitOk;
        }
        if (sender_.From(first)) {
            WriteLine("INFO: The printer printed " + Pages(printed) + " of the job; it goes on from page " +
                      std::to_string(first + 1));
            return std::nullopt;
        }
    }
    if (!sender_.Whole()) {
        WriteLine("ERROR: The printer closed the connection during the job (" + drop.why +
                  "), and the job cannot be sent again: " + sender_.notKept());
        return kExitFailed;
    }
    if (known) {
        WriteLine("INFO: The job is sent again whole");
    } else {
        WriteLine(std::string("WARNING: ") +
                  (drop.answered ? "The job is not one zxfilter wrote" : "The printer reports no pages") +
                  ": the job is sent again whole, and pages may print twice");
    }
    return std::nullopt;
}

JobRun::ConnectionResult JobRun::Connection() {
    zxpjl::ConnectPlan plan;
    plan.giveUpAfter = options_.connectGiveUp;
    reporter_.Progress("Connecting to the printer at " + where_);
    auto retrying = [&](const zxpjl::FailedAttempt& failed) {
        if (failed.pause.count() == 0) return;  // the last one: said below
        reporter_.SetReason("connecting-to-device", true);
        // The queue's message says what the backend does, each try again,
        // so that no earlier filter's line stands for it.
        reporter_.Progress("Waiting for the printer at " + where_ + " (" + failed.why + ")");
        WriteLine("DEBUG: zxsocket: the printer at " + where_ + " cannot be reached (" + failed.why +
                  "); trying again in " + std::to_string((failed.pause.count() + 999) / 1000) + " s");
    };
    zxpjl::ConnectResult connected =
        zxpjl::ConnectWithRetries(uri_.host, std::to_string(uri_.port), plan, Stop, retrying);
    const std::string& error = connected.why;
    UniqueFd printer = std::move(connected.printer);
    if (!connected) {
        reporter_.ClearAll();
        if (Stop()) return Ended(kExitOk);
        if (drop_) {
            // Part of the job may have printed: not left to the queue to
            // print again whole.
            WriteLine("ERROR: The printer at " + where_ + " could not be reached again for " +
                      std::to_string(options_.connectGiveUp.count()) + " s after the connection dropped (" + error +
                      ")");
            return Ended(kExitFailed);
        }
        WriteLine("ERROR: The printer at " + where_ + " could not be reached for " +
                  std::to_string(options_.connectGiveUp.count()) + " s (" + error + "); the job will be tried again");
        return Ended(kExitRetry);
    }
    reporter_.SetReason("connecting-to-device", false);
    reporter_.Progress("Connected to the printer at " + where_);

    zxpjl::StatusSession session(printer.get(), reporter_);
    // Only this job's end counts, by the name it goes under.
    session.ExpectJobName(options_.jobName);
    // The sides that printed are known of a connection that carried part
    // of the job; one that dropped before it did keeps the record before.
    bool carried = false;
    auto dropped = [&](std::string why) {
        if (drop_ && !carried) drop_->why = std::move(why);
        else drop_ = DropRecord{std::move(why), sender_.sidesSentHere(), reporter_.pagesHere(),
                                session.status().pageCount, session.beginAnswered()};
        return ConnectionResult{zxpjl::ConnectionEnd::kDropped, kExitOk};
    };
    if (!session.Begin(options_.statusWait, Stop, true)) {
        if (Stop()) {
            reporter_.ClearAll();
            return Ended(kExitOk);
        }
        if (!session.error().empty()) {
            if (drop_) return dropped(session.error());
            reporter_.ClearAll();
            WriteLine("ERROR: The printer at " + where_ + " closed the connection before the job (" +
                      session.error() + "); the job will be tried again");
            return Ended(kExitRetry);
        }
        reporter_.Progress("The printer does not answer status requests; printing without its status");
    }
    // The rest of an exchange the wait cut short goes before the job.
    while (session.hasUnsent()) {
        if (session.Flush(milliseconds{1000}, Stop)) break;
        if (Stop()) {
            reporter_.ClearAll();
            return Ended(kExitOk);
        }
        if (!session.error().empty()) {
            if (drop_) return dropped(session.error());
            reporter_.ClearAll();
            WriteLine("ERROR: Writing to the printer failed (" + session.error() + "); the job will be tried again");
            return Ended(kExitRetry);
        }
    }
    if (std::optional<int> ended = drop_ ? Resume(session) : std::nullopt) {
        CloseGently(printer.get(), session, options_.closeWait);
        reporter_.ClearAll();
        if (*ended == kExitOk) WriteLine("INFO: Ready to print");
        return Ended(*ended);
    }
    carried = true;
    reporter_.StartPart(static_cast<long>(sender_.base()), [&] { return sender_.sidesSentHere(); },
                        [&] { return session.jobPagesText(); });
    // The reporter's view of this connection ends with it.
    struct PartEnd {
        CupsReporter& reporter;
        ~PartEnd() { reporter.EndPart(); }
    } partEnd{reporter_};

    reporter_.Progress("Sending the job to the printer");
    const CancelMode cancelMode = options_.inputIsFile ? CancelMode::kStopAtOnce : CancelMode::kFinishInput;
    PumpOutcome pumped =
        PumpJob(options_.input, printer.get(), session, sender_, cancelMode, options_.cancelStallLimit, [&] {
            WriteLine(cancelMode == CancelMode::kStopAtOnce
                          ? "DEBUG: zxsocket: stop requested; nothing more is sent"
                          : "DEBUG: zxsocket: stop requested; the rest of the job goes out as the filter ends it");
        });
    WriteLine("DEBUG: zxsocket: " + std::to_string(pumped.bytesSent) + " bytes sent");
    switch (pumped.result) {
        case PumpResult::kSent:
            if (pumped.cancelled) {
                // The filter ended the cancelled job itself; its end went
                // out, and the connection is closed in order.
                WriteLine("INFO: Job cancelled; its end was sent to the printer (" +
                          std::to_string(pumped.bytesSent) + " bytes)");
                CloseGently(printer.get(), session, options_.closeWait, true);
                reporter_.ClearAll();
                return Ended(kExitOk);
            }
            break;
        case PumpResult::kStopped:
            if (pumped.stalled) {
                WriteLine("WARNING: Job cancelled, but the printer took no data for " +
                          std::to_string(options_.cancelStallLimit.count() / 1000) +
                          " s; the rest of the job was not sent (" + std::to_string(pumped.bytesSent) +
                          " bytes sent)");
            } else {
                // A job file cancelled: what was sent stays sent; nothing
                // more goes out.
                WriteLine("INFO: Job cancelled after " + std::to_string(pumped.bytesSent) + " bytes");
            }
            reporter_.ClearAll();
            return Ended(kExitOk);
        case PumpResult::kPrinterClosed:
            WriteLine("DEBUG: zxsocket: the printer closed the connection during the job after " +
                      std::to_string(pumped.bytesSent) + " bytes (" + pumped.error + ")");
            return dropped(pumped.error);
        case PumpResult::kInputFailed:
            reporter_.ClearAll();
            WriteLine("ERROR: " + pumped.error);
            return Ended(kExitFailed);
    }

    if (session.beginAnswered()) {
        reporter_.Progress("Waiting for the printer to print the job");
        switch (session.WaitJobEnd(options_.endSilence, Stop)) {
            case zxpjl::StatusSession::EndResult::kEnded:
                break;
            case zxpjl::StatusSession::EndResult::kSilent:
                WriteLine("WARNING: The printer did not report the end of the job");
                break;
            case zxpjl::StatusSession::EndResult::kStopped:
                WriteLine("INFO: Job cancelled while the printer printed it");
                reporter_.ClearAll();
                return Ended(kExitOk);
            case zxpjl::StatusSession::EndResult::kClosed:
                if (session.error() != kClosedInOrder) return dropped(session.error());
                WriteLine("WARNING: The printer closed the connection before it reported the end of the job");
                break;
        }
    }
    if (CloseGently(printer.get(), session, options_.closeWait) == Closed::kDropped && !session.jobEnded()) {
        return dropped(session.error());
    }
    reporter_.ClearAll();
    WriteLine("INFO: Ready to print");
    return Ended(kExitOk);
}

}  // namespace

int RunJob(const BackendOptions& options) {
    std::string error;
    std::optional<DeviceUri> uri = ParseDeviceUri(options.deviceUri, error);
    if (!uri) {
        WriteLine("ERROR: " + error);
        return kExitStop;
    }
    // What was read is kept, to send it again should the connection drop.
    std::string notKept;
    JobKeeper keeper = options.inputIsFile ? JobKeeper::ForFile(options.input) : JobKeeper::ForStream(notKept);
    if (!notKept.empty()) WriteLine("WARNING: The job cannot be sent again should the connection drop: " + notKept);
    JobSender sender(options.jobName, std::move(keeper), notKept);
    JobRun run(options, *uri, sender);
    return run.Run();
}

}  // namespace zxsocket
