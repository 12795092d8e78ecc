// Reaching the printer: one connection try with a bounded time, and the
// tries with a growing pause between them while it cannot be reached.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "device-uri.h"
#include "unique-handle.h"

namespace zxsocket {

// One try at every address of `uri.host`, each for at most `timeout`
// (zxpjl::ConnectPrinter, ended by a stop request). An empty UniqueFd with
// `error` when none answered. The socket returned is non-blocking.
UniqueFd ConnectOnce(const DeviceUri& uri, std::chrono::milliseconds timeout, std::string& error);

struct RetryPlan {
    std::chrono::seconds giveUpAfter{300};       // from the first try
    std::chrono::milliseconds tryTimeout{10000};  // one try at most
    std::chrono::milliseconds firstPause{1000};   // doubled after each failure
    std::chrono::milliseconds longestPause{10000};
};

// Told of each failed try: its error and the pause before the next.
using RetryReport = std::function<void(const std::string& error, std::chrono::milliseconds pause)>;

// Tries until a connection is made, the plan's time is up, or a stop was
// requested (empty UniqueFd; `error` says the last failure).
UniqueFd ConnectWithRetries(const DeviceUri& uri, const RetryPlan& plan, const RetryReport& report,
                            std::string& error);

}  // namespace zxsocket
