/*
 * Each line is put together first and then written under the mutex that also guards the choice of
 * descriptor, so lines from different threads do not mix.
 */
#include "log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string Log::OpenFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) return std::strerror(errno);
    std::lock_guard lock(mutex_);
    // Under the mutex because it replaces the descriptor Line writes to.
    file_.reset(fd);
    return "";
}

void Log::Line(std::string_view line) {
    std::string text = "zxprinter-sim: ";
    text += line;
    text += '\n';
    std::lock_guard lock(mutex_);
    const int fd = file_ ? file_.get() : STDERR_FILENO;
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        // A signal came before anything was written: the same bytes are tried again.
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;  // a log that cannot be written stops nothing
        done += static_cast<std::size_t>(wrote);
    }
}
