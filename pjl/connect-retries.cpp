// Connection attempts with growing pauses; see connect-retries.h.
#include "connect-retries.h"

#include <algorithm>

#include "printer-connect.h"
#include "resend-loop.h"

namespace zxpjl {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

milliseconds Left(Clock::time_point deadline) {
    return std::max(milliseconds{0}, std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
}

}  // namespace

ConnectResult ConnectWithRetries(const std::string& host, const std::string& port, const ConnectPlan& plan,
                                 const std::function<bool()>& stop, const AttemptReport& report) {
    auto stopped = [&] { return stop && stop(); };
    const Clock::time_point started = Clock::now();
    const Clock::time_point giveUp = started + plan.giveUpAfter;
    ConnectResult result;
    auto end = [&](ConnectEnd how) {
        result.end = how;
        result.elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - started);
        return std::move(result);
    };
    milliseconds pause = plan.firstPause;
    for (;;) {
        ++result.attempts;
        const milliseconds tryTime = std::clamp(Left(giveUp), milliseconds{1}, plan.tryTimeout);
        result.printer = ConnectPrinter(host, port, tryTime, stop, result.why);
        if (result.printer) return end(ConnectEnd::kConnected);
        if (stopped()) return end(ConnectEnd::kStopped);
        const milliseconds wait = std::min(pause, Left(giveUp));
        if (report) report(FailedAttempt{result.attempts, result.why, wait});
        if (wait.count() == 0) return end(ConnectEnd::kGaveUp);
        if (!PauseUnlessStopped(wait, stop)) return end(ConnectEnd::kStopped);
        pause = std::min(pause * 2, plan.longestPause);
    }
}

}  // namespace zxpjl
