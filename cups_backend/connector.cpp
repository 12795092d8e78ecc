// Connection tries (zxpjl::ConnectPrinter), retried with backoff.
#include "connector.h"

#include <poll.h>

#include <algorithm>

#include "printer-connect.h"
#include "stop-flag.h"

namespace zxsocket {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kSlice{100};  // how often a wait looks at the stop flag

// Never negative, and cut to whole milliseconds, so the last fraction of one already counts as no
// time left.
milliseconds Left(Clock::time_point deadline) {
    return std::max(milliseconds{0}, std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
}

}  // namespace

UniqueFd ConnectOnce(const DeviceUri& uri, milliseconds timeout, std::string& error) {
    return zxpjl::ConnectPrinter(uri.host, std::to_string(uri.port), timeout, StopRequested, error);
}

UniqueFd ConnectWithRetries(const DeviceUri& uri, const RetryPlan& plan, const RetryReport& report,
                            std::string& error) {
    const Clock::time_point giveUp = Clock::now() + plan.giveUpAfter;
    milliseconds pause = plan.firstPause;
    for (;;) {
        // The last try gets only the time that remains. The lower bound of 1 ms still allows one
        // try after a pause that ran up to the deadline; std::clamp needs tryTimeout to be no less
        // than that.
        milliseconds tryTime = std::clamp(Left(giveUp), milliseconds{1}, plan.tryTimeout);
        UniqueFd fd = ConnectOnce(uri, tryTime, error);
        if (fd || StopRequested()) return fd;
        milliseconds left = Left(giveUp);
        if (left.count() == 0) return {};
        milliseconds wait = std::min(pause, left);
        report(error, wait);
        // The wait goes in slices of at most kSlice, so a stop request need not sit out a pause of
        // seconds.
        const Clock::time_point resume = Clock::now() + wait;
        while (!StopRequested() && Left(resume).count() > 0) {
            ::poll(nullptr, 0, static_cast<int>(std::min(Left(resume), kSlice).count()));
        }
        if (StopRequested()) return {};
        // With the default plan the pauses are 1, 2, 4 and 8 s, then 10 s each.
        pause = std::min(pause * 2, plan.longestPause);
    }
}

}  // namespace zxsocket
