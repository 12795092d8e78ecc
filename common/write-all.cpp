// The one write-all loop; see write-all.h.
#include "write-all.h"

#include <unistd.h>

#include <cerrno>

namespace {

// Writes `bytes` whole; `stopped` is asked after an interrupted write.
template <typename Stopped>
bool WriteWhole(int fd, std::string_view bytes, const Stopped& stopped) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            if (stopped()) return false;
            continue;
        }
        // write sets no errno when it returns 0, so one is supplied here; otherwise the caller
        // would read a stale value.
        if (written == 0) errno = ENOSPC;
        if (written <= 0) return false;
        // After a short write only the rest is sent: 4 of 10 bytes written leaves 6 for the next
        // round.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

bool WriteAll(int fd, std::string_view bytes, const std::atomic<bool>* cancelled) {
    // The flag is read only after EINTR, so raising it does not stop writes that no signal
    // interrupts.
    return WriteWhole(fd, bytes, [cancelled] { return cancelled != nullptr && cancelled->load(); });
}

bool WriteAll(int fd, std::string_view bytes, WriteStopCheck stop) {
    return WriteWhole(fd, bytes, [stop] { return stop != nullptr && stop(); });
}
