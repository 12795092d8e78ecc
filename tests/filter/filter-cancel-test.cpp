// Cancelling a job with SIGTERM. Every test first brings the filter to a
// known point by what it can observe: the filter has read all of its input
// so far (the input pipe is empty), and the bytes it read can only have been
// taken by one particular read.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "filter-fixture.h"
#include "unique-handle.h"

namespace {

constexpr std::size_t kPadding = 5768;
// "P6\n6 4\n255\n": the header of every page of these tests.
constexpr std::size_t kHeaderSize = 11;
constexpr std::size_t kPwgHeaderSize = 1796;

// Reads from the FIFO `fd` until `out` holds `size` bytes or the writer has
// gone (`size` 0: until then). Returns false when nothing came for 30 s.
bool ReadOutput(int fd, std::string& out, std::size_t size = 0) {
    char buffer[65536];
    while (size == 0 || out.size() < size) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, 30000) != 1) return false;
        std::size_t want = size == 0 ? sizeof buffer : std::min(sizeof buffer, size - out.size());
        ssize_t got = ::read(fd, buffer, want);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return size == 0;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

// Writes `bytes` and waits until the filter has read them.
void Feed(RunningProgram& filter, const std::string& bytes) {
    filter.Write(bytes);
    ASSERT_TRUE(filter.WaitUntilInputRead()) << "the filter did not read its input";
}

// Brings the filter into the pixel read of a page whose PPM is `ppm`,
// leaving the last `missing` bytes unwritten: the header and one pixel byte
// first, which the header read takes, then more pixels, which only the
// pass's pixel read can take (SIGTERM is handled from there on).
void FeedIntoPass(RunningProgram& filter, const std::string& prefix, const std::string& ppm,
                  std::size_t missing) {
    Feed(filter, prefix + ppm.substr(0, kHeaderSize + 1));
    Feed(filter, ppm.substr(kHeaderSize + 1, ppm.size() - missing - kHeaderSize - 1));
}

TEST_F(FilterTest, CancelInFirstPageSendsPaddingAndTrailer) {
    RunningProgram filter(FilterPath(), {"-pi", paperInfoPath, "-rc", rcPath}, Options());
    FeedIntoPass(filter, "", Page::Pattern(width, height, 1).Ppm(), 30);
    filter.Signal(SIGTERM);
    RunResult run = filter.Wait();
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, std::string(kDefaultHeader) + std::string(kPadding, '\0') + kPlainTrailer);
    EXPECT_FALSE(PageFilesLeft(run.pid));
}

TEST_F(FilterTest, CancelInLaterPageSendsTheLastPageFileAfterThePadding) {
    WriteRc("Copies=2\n");
    RunningProgram filter(FilterPath(), {"-pi", paperInfoPath, "-rc", rcPath}, Options());
    Page one = Page::Pattern(width, height, 2);
    FeedIntoPass(filter, one.Ppm(), Page::Pattern(width, height, 3).Ppm(), 7);
    filter.Signal(SIGTERM);
    RunResult run = filter.Wait();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");

    // Page 1's first copy left with the second pass; its second copy waits in
    // the last page file, which follows the padding.
    std::string padding(kPadding, '\0');
    std::size_t at = run.out.find(padding);
    ASSERT_NE(at, std::string::npos);
    Job job = ParseJob(run.out.substr(0, at) + run.out.substr(at + kPadding));
    ASSERT_EQ(job.pages.size(), 2u);
    EXPECT_EQ(job.pages[0].pixels, one.rgb);
    EXPECT_EQ(job.pages[1].pixels, one.rgb);
    EXPECT_EQ(job.trailer, kPlainTrailer);
    EXPECT_EQ(run.out.substr(at + kPadding, 1796).substr(0, 9), "PwgRaster");
    // The replay file of page 2 held raw rows of the document: gone too.
    EXPECT_TRUE(TmpFiles().empty());
    EXPECT_FALSE(PageFilesLeft(run.pid));
}

TEST_F(FilterTest, CancelWhileAPageIsSentFinishesThatPage) {
    // Page 1's file (over 4 MB: more than the FIFO holds, even widened to
    // 1 MiB by the filter) goes to standard output, a FIFO, when page 2
    // begins. The test reads only its first bytes, so the filter is in the
    // middle of that send, in page 2's pass, when SIGTERM comes.
    WritePaperInfo(1200, 1200);
    Page one = Page::Pattern(1200, 1200, 6), two = Page::Pattern(1200, 1200, 7);
    std::string fifo = dir / "out";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    UniqueFd output(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(output);
    RunningProgram filter("/bin/sh", {"-c", "exec \"$0\" -pi \"$1\" -rc \"$2\" >\"$3\"", FilterPath(), paperInfoPath,
                                      rcPath, fifo},
                          Options());
    filter.Write(one.Ppm() + two.Ppm());
    std::string out;
    std::size_t begun = std::string(kDefaultHeader).size() + 4 + kPwgHeaderSize + 1000;
    ASSERT_TRUE(ReadOutput(output.get(), out, begun));
    filter.Signal(SIGTERM);
    ASSERT_TRUE(ReadOutput(output.get(), out));
    RunResult run = filter.Wait();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");

    // Page 1 whole, the padding, page 2 (the pass in progress), the trailer.
    std::string padding(kPadding, '\0');
    std::size_t at = out.find(padding);
    ASSERT_NE(at, std::string::npos);
    Job before = ParseJob(out.substr(0, at) + kPlainTrailer);
    ASSERT_EQ(before.pages.size(), 1u);
    EXPECT_EQ(before.pages[0].pixels, one.rgb);
    Job job = ParseJob(out.substr(0, at) + out.substr(at + kPadding));
    ASSERT_EQ(job.pages.size(), 2u);
    EXPECT_EQ(job.pages[1].pixels, two.rgb);
    EXPECT_EQ(job.trailer, kPlainTrailer);
    EXPECT_FALSE(PageFilesLeft(run.pid));
}

TEST_F(FilterTest, TermBetweenPagesIsIgnored) {
    RunningProgram filter(FilterPath(), {"-pi", paperInfoPath, "-rc", rcPath}, Options());
    std::string two = Page::Pattern(width, height, 5).Ppm();
    // Page 1 whole, then the start of page 2's header: only the header read
    // that follows page 1's pass can take it, and SIGTERM is ignored there.
    Feed(filter, Page::Pattern(width, height, 4).Ppm());
    Feed(filter, two.substr(0, 3));
    filter.Signal(SIGTERM);
    filter.Write(two.substr(3));
    RunResult run = filter.Wait();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "INFO: The printer is ready to print.\n");
    EXPECT_EQ(ParseJob(run.out).pages.size(), 2u);
}

TEST_F(FilterTest, TermBeforeTheFirstPassEndsTheFilterWithoutOutputOrFiles) {
    WriteRc("Copies=2\n");
    RunningProgram filter(FilterPath(), {"-pi", paperInfoPath, "-rc", rcPath}, Options());
    // Part of the first header: SIGTERM still has its default action.
    Feed(filter, "P6\n6");
    filter.Signal(SIGTERM);
    RunResult run = filter.Wait();
    EXPECT_EQ(run.signal, SIGTERM);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(TmpFiles().empty());
    EXPECT_FALSE(PageFilesLeft(run.pid));
}

}  // namespace
