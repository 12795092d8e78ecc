// Sends the job to the printer while reading what the printer says: one
// poll waits for the job's input, the printer's replies and room to write,
// so that a printer that stops reading (paper out) holds the job back
// while its status still comes in. What goes out is the JobSender's.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "job-sender.h"
#include "status-session.h"

namespace zxsocket {

// After a cancel, how long the printer may take no byte of the rest of a
// job that comes from the filter before the backend gives up on it.
inline constexpr std::chrono::milliseconds kCancelStallLimit{10000};

enum class PumpResult {
    kSent,           // every byte of the input went out (a cancel may have come meanwhile)
    kStopped,        // a cancel stopped the job before its end
    kPrinterClosed,  // the connection closed or failed
    kInputFailed,    // the input could not be read (or a kept part of it read again)
};

// What a cancel (SIGTERM) does while the job is sent.
enum class CancelMode {
    kStopAtOnce,   // a job file: nothing more goes out
    kFinishInput,  // the filter's output: it ends the job itself, so the
                   // rest of it goes out until its end, unless the printer
                   // takes nothing for `stallLimit`
};

struct PumpOutcome {
    PumpResult result = PumpResult::kSent;
    std::uint64_t bytesSent = 0;  // on this connection
    bool cancelled = false;  // a cancel came while the job was sent
    bool stalled = false;    // kStopped: the printer took nothing for the stall limit
    std::string error;
};

// Told once when the pump sees the cancel.
using CancelSeen = std::function<void()>;

// Reads `input` (a file or pipe) into `sender` and sends what it gives to
// the connected, non-blocking socket `printer`, until all of it went out.
// Replies are read into `session` as they come. Called again with the
// same sender over a new connection, it goes on where the sender stands.
PumpOutcome PumpJob(int input, int printer, zxpjl::StatusSession& session, JobSender& sender, CancelMode mode,
                    std::chrono::milliseconds stallLimit, const CancelSeen& cancelSeen);

}  // namespace zxsocket
