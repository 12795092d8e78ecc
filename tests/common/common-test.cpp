// The write-all loop and EqualNoCase, which every library uses.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "text-case.h"
#include "write-all.h"

namespace {

TEST(TextCase, EqualNoCaseIgnoresAsciiCaseOnly) {
    struct Case {
        std::string_view a, b;
        bool equal;
    };
    constexpr Case kCases[] = {
        {"ZXDuplex", "zxduplex", true}, {"@PJL", "@pjl", true},  {"", "", true},
        {"Draft", "Drafts", false},     {"ON", "0N", false},     {"a[", "A{", false},
        {"\xc3\xa9", "\xc3\x89", false},  // beyond ASCII: bytes as they are
    };
    for (const Case& c : kCases) EXPECT_EQ(EqualNoCase(c.a, c.b), c.equal) << c.a << " ~ " << c.b;
    static_assert(EqualNoCase("Gray", "GRAY") && AsciiUpper('z') == 'Z' && AsciiUpper('{') == '{');
}

// A pipe whose ends close with the test.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
    ~Pipe() {
        for (int fd : fds) {
            if (fd >= 0) ::close(fd);
        }
    }
};

TEST(WriteAll, WritesEveryByteAndReportsAFailedWrite) {
    char path[] = "/tmp/zxcommon-test-XXXXXX";
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::unlink(path);
    const std::string bytes(300000, 'x');
    ASSERT_TRUE(WriteAll(fd, bytes));
    EXPECT_EQ(::lseek(fd, 0, SEEK_END), static_cast<off_t>(bytes.size()));
    ::close(fd);

    // A pipe nobody reads: the write fails with the reader's end gone.
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    Pipe pipe;
    ::close(pipe.fds[0]);
    pipe.fds[0] = -1;
    std::atomic<bool> cancelled{false};
    errno = 0;
    EXPECT_FALSE(WriteAll(pipe.fds[1], "abc", &cancelled));
    EXPECT_EQ(errno, EPIPE);
    EXPECT_FALSE(WriteAll(pipe.fds[1], "abc", [] { return false; }));
    ::sigaction(SIGPIPE, &old, nullptr);
    // Nothing to write is written at once, whatever the descriptor.
    EXPECT_TRUE(WriteAll(-1, ""));
}

}  // namespace
