// How far a sender has come through a job stream: the pages whose every
// byte lies before an offset. A sender counts by it the sides a printer
// can have printed of what went out on a connection. And how a sender
// waits before it sends a job again after a dropped connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "job-stream.h"

namespace zxpjl {

// The pages of `stream` (from its start) that end at or before `offset`.
std::size_t PagesWithin(const JobStream& stream, uint64_t offset);

// The pauses before a job goes again after a dropped connection: the n-th
// resend waits the n-th of them, the ones after it the last.
inline constexpr std::chrono::seconds kResendPauses[] = {std::chrono::seconds{1}, std::chrono::seconds{2},
                                                         std::chrono::seconds{4}, std::chrono::seconds{8}};
// How often a job goes again after dropped connections before it fails.
inline constexpr int kMaxResends = 5;

// The pause before resend `resend` (from 1).
constexpr std::chrono::seconds ResendPause(int resend) {
    constexpr int kCount = static_cast<int>(std::size(kResendPauses));
    return kResendPauses[resend < 1 ? 0 : (resend > kCount ? kCount - 1 : resend - 1)];
}

}  // namespace zxpjl
