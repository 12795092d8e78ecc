// Sends the job to the printer byte for byte while reading what the
// printer says: one poll waits for the job's input, the printer's replies
// and room to write, so that a printer that stops reading (paper out)
// holds the job back while its status still comes in.
#pragma once

#include <cstdint>
#include <string>

#include "status-session.h"

namespace zxsocket {

enum class PumpResult {
    kSent,           // every byte of the input went out
    kStopped,        // a stop was requested
    kPrinterClosed,  // the connection closed or failed
    kInputFailed,    // the input could not be read
};

struct PumpOutcome {
    PumpResult result = PumpResult::kSent;
    std::uint64_t bytesSent = 0;
    std::string error;
};

// Copies `input` (a file or pipe) to the connected, non-blocking socket
// `printer`. Replies are read into `session` as they come.
PumpOutcome PumpJob(int input, int printer, zxpjl::StatusSession& session);

}  // namespace zxsocket
