// The send-with-retries loop; see resend-loop.h.
#include "resend-loop.h"

#include <poll.h>

#include <algorithm>

namespace zxpjl {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kSlice{100};  // how often a pause asks whether to stop

}  // namespace

bool PauseUnlessStopped(milliseconds pause, const std::function<bool()>& stop) {
    auto stopped = [&] { return stop && stop(); };
    const Clock::time_point end = Clock::now() + pause;
    while (!stopped() && Clock::now() < end) {
        // Rounding down to whole milliseconds can leave 0, and a zero timeout would spin, so each
        // sleep is at least 1 ms. A pause of 250 ms becomes sleeps of about 100, 100 and 50.
        auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now());
        ::poll(nullptr, 0, static_cast<int>(std::clamp(left, milliseconds{1}, kSlice).count()));
    }
    // Asked once more, so that a stop during the last sleep still counts.
    return !stopped();
}

ResendResult ResendLoop::Run(const ResendHooks& hooks) {
    ResendResult result;
    for (;;) {
        result.drops = drops_;
        if (hooks.connection() == ConnectionEnd::kDone) return result;
        result.drops = ++drops_;
        // Asked only after a drop: a connection that ends the job returns as done even if a stop
        // came meanwhile.
        if (hooks.stop && hooks.stop()) {
            result.end = ResendEnd::kStopped;
            return result;
        }
        // The count includes drops of earlier runs. With a limit of 3, drops 1 to 3 may be
        // followed by a resend and the fourth ends the loop.
        if (drops_ > maxResends_) {
            result.end = ResendEnd::kTooManyDrops;
            return result;
        }
        if (hooks.notKept) {
            if (std::string why = hooks.notKept(); !why.empty()) {
                result.end = ResendEnd::kNotKept;
                result.notKept = std::move(why);
                return result;
            }
        }
        const std::chrono::seconds pause = ResendPause(drops_);
        if (hooks.pausing) hooks.pausing(drops_, pause);
        const bool waited = hooks.pause ? hooks.pause(pause) : PauseUnlessStopped(pause, hooks.stop);
        if (!waited) {
            result.end = ResendEnd::kStoppedInPause;
            return result;
        }
    }
}

}  // namespace zxpjl
