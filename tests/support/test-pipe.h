// A pipe for a test, both ends closed when it goes away.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

struct TestPipe {
    TestPipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~TestPipe() {
        CloseRead();
        CloseWrite();
    }
    TestPipe(const TestPipe&) = delete;
    TestPipe& operator=(const TestPipe&) = delete;

    void CloseRead() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void CloseWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
    // Reads the read end to its end, `piece` bytes at a time at most.
    std::string ReadAll(std::size_t piece = 4096) {
        std::string all;
        std::string buffer(piece, '\0');
        for (ssize_t got; (got = ::read(read, buffer.data(), buffer.size())) > 0;) {
            all.append(buffer.data(), static_cast<std::size_t>(got));
        }
        return all;
    }

    int read = -1;
    int write = -1;
};
