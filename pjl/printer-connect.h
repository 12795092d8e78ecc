// Reaching a printer over TCP: one bounded connection attempt on each
// address of its host. Both front ends use it, each with its own retries.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "unique-handle.h"

namespace zxpjl {

// One attempt on each address of `host`:`port`, each given `timeout`;
// `stop` (may be empty) is asked every 100 ms and ends the attempt. The
// connected socket is non-blocking, with keep-alive on. On failure it is
// empty and `why` says why ("cancelled" when `stop` ended it).
UniqueFd ConnectPrinter(const std::string& host, const std::string& port, std::chrono::milliseconds timeout,
                        const std::function<bool()>& stop, std::string& why);

}  // namespace zxpjl
