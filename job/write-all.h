// The one way the front ends write a buffer to a descriptor.
#pragma once

#include <atomic>
#include <string_view>

// Writes all of `bytes` to `fd`, going on after EINTR unless `cancelled`
// (may be nullptr) has been raised. False on any error or cancel.
[[nodiscard]] bool WriteAll(int fd, std::string_view bytes, const std::atomic<bool>* cancelled = nullptr);
