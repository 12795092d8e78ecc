// The one write-all loop: a buffer written whole to a descriptor, going on
// after short writes and after calls a signal interrupted.
#pragma once

#include <atomic>
#include <string_view>

// Asked after a write that a signal interrupted: true ends the write.
using WriteStopCheck = bool (*)();

// Writes all of `bytes` to `fd`, going on after EINTR unless `cancelled`
// (may be nullptr) has been raised. False on any error (a full disk and a
// file-size limit included) or a cancel; errno says which (EINTR: the
// cancel).
[[nodiscard]] bool WriteAll(int fd, std::string_view bytes, const std::atomic<bool>* cancelled = nullptr);

// The same, asking `stop` after each interrupted write instead of reading a
// flag (a signal handler's request, say).
[[nodiscard]] bool WriteAll(int fd, std::string_view bytes, WriteStopCheck stop);
