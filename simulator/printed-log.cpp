/*
 * Keeps a text record of printed sides: Open creates or empties the file, and Record then appends
 * one formatted line per call. The mutex keeps writers from different jobs apart, and failures
 * come back as text instead of exceptions.
 */
#include "printed-log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string PrintedLine(const PrintedSide& side) {
    return "job=" + std::to_string(side.job) + " page=" + std::to_string(side.page) +
           " size=" + std::to_string(side.width) + "x" + std::to_string(side.height) + " checksum=" + side.checksum +
           " name=\"" + side.name + "\"\n";
}

std::string PrintedLog::Open(const std::string& dir) {
    const std::string path = dir + "/" + std::string(kFileName);
    fd_.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd_) return path + ": " + std::strerror(errno);
    return "";
}

std::string PrintedLog::Record(const PrintedSide& side) {
    // Built before the lock is taken, so other jobs wait only for the write.
    const std::string line = PrintedLine(side);
    std::lock_guard lock(mutex_);
    // O_APPEND: one write puts the line whole at the end.
    for (;;) {
        ssize_t wrote = ::write(fd_.get(), line.data(), line.size());
        // An interrupted write has put nothing in the file, so repeating it cannot double the
        // line.
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote == static_cast<ssize_t>(line.size())) return "";
        return std::string("cannot write ") + std::string(kFileName) + ": " +
               (wrote < 0 ? std::strerror(errno) : "short write");
    }
}
