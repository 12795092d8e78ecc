#include "backend-run.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "connector.h"
#include "cups-reporter.h"
#include "device-uri.h"
#include "job-pump.h"
#include "status-session.h"
#include "stop-flag.h"

namespace zxsocket {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kSlice{100};

// One whole line on standard error in one write, so that the scheduler
// never sees two lines mixed.
void WriteLine(std::string_view line) {
    std::string out(line);
    out += '\n';
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::write(STDERR_FILENO, out.data() + done, out.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

bool Stop() { return StopRequested(); }

std::string Where(const DeviceUri& uri) {
    bool ipv6 = uri.host.find(':') != std::string::npos;
    return (ipv6 ? "[" + uri.host + "]" : uri.host) + ":" + std::to_string(uri.port);
}

// After the job: no more bytes from us; the printer's replies are read
// until it closes, for at most `wait` (a cancel ends the wait unless
// `cancelled` says it came before: then the wait is the drain of a
// cancelled job's end).
void CloseGently(int fd, zxpjl::StatusSession& session, milliseconds wait, bool cancelled = false) {
    ::shutdown(fd, SHUT_WR);
    const Clock::time_point deadline = Clock::now() + wait;
    while ((cancelled || !Stop()) && Clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(kSlice.count())) > 0 && !session.ReadAvailable()) return;
    }
}

}  // namespace

int RunJob(const BackendOptions& options) {
    std::string error;
    std::optional<DeviceUri> uri = ParseDeviceUri(options.deviceUri, error);
    if (!uri) {
        WriteLine("ERROR: " + error);
        return kExitStop;
    }
    const std::string where = Where(*uri);
    CupsReporter reporter(WriteLine);

    RetryPlan plan;
    plan.giveUpAfter = options.connectGiveUp;
    reporter.Progress("Connecting to the printer at " + where);
    auto retrying = [&](const std::string& failure, milliseconds pause) {
        reporter.SetReason("connecting-to-device", true);
        // The queue's message says what the backend does, each try again,
        // so that no earlier filter's line stands for it.
        reporter.Progress("Waiting for the printer at " + where + " (" + failure + ")");
        WriteLine("DEBUG: zxsocket: the printer at " + where + " cannot be reached (" + failure +
                  "); trying again in " + std::to_string((pause.count() + 999) / 1000) + " s");
    };
    UniqueFd printer = ConnectWithRetries(*uri, plan, retrying, error);
    if (!printer) {
        reporter.ClearAll();
        if (Stop()) return kExitOk;
        WriteLine("ERROR: The printer at " + where + " could not be reached for " +
                  std::to_string(options.connectGiveUp.count()) + " s (" + error + "); the job will be tried again");
        return kExitRetry;
    }
    reporter.SetReason("connecting-to-device", false);
    reporter.Progress("Connected to the printer at " + where);

    zxpjl::StatusSession session(printer.get(), reporter);
    if (!session.Begin(options.statusWait, Stop)) {
        if (Stop()) {
            reporter.ClearAll();
            return kExitOk;
        }
        if (!session.error().empty()) {
            reporter.ClearAll();
            WriteLine("ERROR: The printer at " + where + " closed the connection before the job (" +
                      session.error() + "); the job will be tried again");
            return kExitRetry;
        }
        reporter.Progress("The printer does not answer status requests; printing without its status");
    }
    // The rest of an exchange the wait cut short goes before the job.
    while (session.hasUnsent()) {
        if (session.Flush(milliseconds{1000}, Stop)) break;
        if (Stop()) {
            reporter.ClearAll();
            return kExitOk;
        }
        if (!session.error().empty()) {
            reporter.ClearAll();
            WriteLine("ERROR: Writing to the printer failed (" + session.error() + "); the job will be tried again");
            return kExitRetry;
        }
    }

    reporter.Progress("Sending the job to the printer");
    const CancelMode cancelMode = options.inputIsFile ? CancelMode::kStopAtOnce : CancelMode::kFinishInput;
    PumpOutcome pumped = PumpJob(options.input, printer.get(), session, cancelMode, options.cancelStallLimit, [&] {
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
                CloseGently(printer.get(), session, options.closeWait, true);
                reporter.ClearAll();
                return kExitOk;
            }
            break;
        case PumpResult::kStopped:
            if (pumped.stalled) {
                WriteLine("WARNING: Job cancelled, but the printer took no data for " +
                          std::to_string(options.cancelStallLimit.count() / 1000) +
                          " s; the rest of the job was not sent (" + std::to_string(pumped.bytesSent) +
                          " bytes sent)");
            } else {
                // A job file cancelled: what was sent stays sent; nothing
                // more goes out.
                WriteLine("INFO: Job cancelled after " + std::to_string(pumped.bytesSent) + " bytes");
            }
            reporter.ClearAll();
            return kExitOk;
        case PumpResult::kPrinterClosed:
            reporter.ClearAll();
            WriteLine("ERROR: The printer closed the connection during the job after " +
                      std::to_string(pumped.bytesSent) + " bytes (" + pumped.error + ")");
            return kExitFailed;
        case PumpResult::kInputFailed:
            reporter.ClearAll();
            WriteLine("ERROR: " + pumped.error);
            return kExitFailed;
    }

    if (session.beginAnswered()) {
        reporter.Progress("Waiting for the printer to print the job");
        switch (session.WaitJobEnd(options.endSilence, Stop)) {
            case zxpjl::StatusSession::EndResult::kEnded:
                break;
            case zxpjl::StatusSession::EndResult::kSilent:
                WriteLine("WARNING: The printer did not report the end of the job");
                break;
            case zxpjl::StatusSession::EndResult::kStopped:
                WriteLine("INFO: Job cancelled while the printer printed it");
                reporter.ClearAll();
                return kExitOk;
            case zxpjl::StatusSession::EndResult::kClosed:
                WriteLine("WARNING: The printer closed the connection before it reported the end of the job");
                break;
        }
    }
    CloseGently(printer.get(), session, options.closeWait);
    reporter.ClearAll();
    WriteLine("INFO: Ready to print");
    return kExitOk;
}

}  // namespace zxsocket
