// Reaching a printer that may not answer at once: connection attempts
// (ConnectPrinter) with a pause between them that doubles up to a longest
// one, until a connection is made, the time to give up has come, or a stop.
// The CUPS backend reaches its printer so, and the printer application's
// socket device can.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "unique-handle.h"

namespace zxpjl {

struct ConnectPlan {
    std::chrono::milliseconds giveUpAfter{300000};  // from the first attempt
    std::chrono::milliseconds tryTimeout{10000};    // one attempt at most
    std::chrono::milliseconds firstPause{1000};     // doubled after each failure
    std::chrono::milliseconds longestPause{10000};
};

// A failed attempt, as it is told to the caller.
struct FailedAttempt {
    int number = 0;                    // from 1
    std::string why;                   // ConnectPrinter's reason
    std::chrono::milliseconds pause{};  // before the next attempt; 0: none follows
};
using AttemptReport = std::function<void(const FailedAttempt&)>;

// How the attempts ended.
enum class ConnectEnd { kConnected, kStopped, kGaveUp };

struct [[nodiscard]] ConnectResult {
    ConnectEnd end = ConnectEnd::kGaveUp;
    UniqueFd printer;  // kConnected: non-blocking, keep-alive on
    std::string why;   // otherwise: the last attempt's failure
    int attempts = 0;
    std::chrono::milliseconds elapsed{};  // from the first attempt
    explicit operator bool() const { return end == ConnectEnd::kConnected; }
};

// Attempts to connect to `host`:`port` as `plan` says, each attempt within
// the time left. `stop` (asked every 100 ms; may be empty) ends attempts and
// pauses; `report` (may be empty) is told of each failed attempt, the last
// one included.
ConnectResult ConnectWithRetries(const std::string& host, const std::string& port, const ConnectPlan& plan,
                                 const std::function<bool()>& stop, const AttemptReport& report);

}  // namespace zxpjl
