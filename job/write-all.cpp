// The one write loop of the front ends.
#include "write-all.h"

#include <unistd.h>

#include <cerrno>

bool WriteAll(int fd, std::string_view bytes, const std::atomic<bool>* cancelled) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            // The flag is looked at only after a signal interrupts the write, so raising it alone
            // does not stop a write that blocks or keeps succeeding.
            if (cancelled != nullptr && *cancelled) return false;
            continue;
        }
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}
