// The one send-with-retries loop of a job on a printer's connection: each
// connection carries its part of the job, and one that drops is followed,
// after a pause that grows (kResendPauses), by a new one that goes on with
// the job, at most kMaxResends times; a stop ends the loop at once, also
// during a pause. What a connection does (connect, open its status, go on
// where the printer stopped, send) is the caller's: the CUPS backend's, the
// printer application's socket device.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "job-progress.h"

namespace zxpjl {

// Waits `pause` unless `stop` (asked every 100 ms; may be empty) says to
// stop: false then.
[[nodiscard]] bool PauseUnlessStopped(std::chrono::milliseconds pause, const std::function<bool()>& stop);

// What one connection's part of the job came to.
enum class ConnectionEnd {
    kDone,     // the job has ended on it (printed, failed or cancelled: the caller knows which)
    kDropped,  // the connection broke before the printer had the job
};

// Why the loop ended.
enum class ResendEnd {
    kDone,               // a connection's part ended the job
    kStopped,            // a stop came, and a connection dropped: the job is not sent again
    kStoppedInPause,     // a stop came during the pause before a resend
    kTooManyDrops,       // the connection dropped once more than kMaxResends allows
    kNotKept,            // the job cannot be sent again: it was not kept
};

struct [[nodiscard]] ResendResult {
    ResendEnd end = ResendEnd::kDone;
    int drops = 0;        // connections that dropped, in all the loop's runs
    std::string notKept;  // kNotKept: why
    explicit operator bool() const { return end == ResendEnd::kDone; }
};

// What the loop asks its caller.
struct ResendHooks {
    // Carries the job's next part over a connection: the first one, or a
    // new one after a drop (the caller connects again and goes on where
    // the printer stopped).
    std::function<ConnectionEnd()> connection;
    // True once the job is to stop (may be empty).
    std::function<bool()> stop;
    // Why the job cannot be sent again, "" while it can (may be empty).
    std::function<std::string()> notKept;
    // Told before the pause of each resend (from 1), with the pause.
    std::function<void(int resend, std::chrono::seconds pause)> pausing;
    // Waits the pause; false when a stop came meanwhile. Empty:
    // PauseUnlessStopped with `stop`.
    std::function<bool(std::chrono::seconds pause)> pause;
};

// The drops a job has had count across the runs of one loop, so that a
// caller that sends a job in several calls (the printer application gets a
// job's bytes piece by piece) keeps one count for it.
class ResendLoop {
public:
    explicit ResendLoop(int maxResends = kMaxResends) : maxResends_(maxResends) {}

    // Runs `hooks.connection` until a connection's part ends the job, a
    // stop comes, or the job cannot be sent again.
    ResendResult Run(const ResendHooks& hooks);

    int drops() const { return drops_; }

private:
    int maxResends_;
    int drops_ = 0;
};

}  // namespace zxpjl
