// Cancelling a job with SIGTERM while the filter waits in the middle of a page.
#include <signal.h>

#include <chrono>
#include <thread>

#include "filter-fixture.h"

namespace {

constexpr std::size_t kPadding = 5768;

// Waits until the filter has read everything written so far and sleeps in
// a pass (SIGTERM caught). Gives up after ten seconds.
bool WaitUntilBlockedInPass(const RunningProgram& filter) {
    for (int i = 0; i < 1000; ++i) {
        if (filter.Unread() == 0 && filter.CatchesAndSleeps(SIGTERM)) {
            // Let it settle into its read.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (filter.Unread() == 0 && filter.CatchesAndSleeps(SIGTERM)) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(FilterTest, CancelInFirstPageSendsPaddingAndTrailer) {
    RunningProgram filter(FilterPath(), {"-pi", paperInfoPath, "-rc", rcPath}, Options());
    std::string ppm = Page::Pattern(width, height, 1).Ppm();
    filter.Write(ppm.substr(0, ppm.size() - 30));
    ASSERT_TRUE(WaitUntilBlockedInPass(filter));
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
    std::string two = Page::Pattern(width, height, 3).Ppm();
    filter.Write(one.Ppm() + two.substr(0, two.size() - 7));
    ASSERT_TRUE(WaitUntilBlockedInPass(filter));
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

TEST_F(FilterTest, TermBetweenPagesIsIgnored) {
    RunningProgram filter(FilterPath(), {"-pi", paperInfoPath, "-rc", rcPath}, Options());
    Page one = Page::Pattern(width, height, 4), two = Page::Pattern(width, height, 5);
    filter.Write(one.Ppm());
    // After the page the filter waits for the next header with SIGTERM ignored.
    bool ignoring = false;
    for (int i = 0; i < 1000 && !ignoring; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ignoring = filter.Unread() == 0 && !filter.CatchesAndSleeps(SIGTERM) &&
                   ReadFileBytes("/proc/" + std::to_string(filter.pid()) + "/status").find("State:\tS") !=
                       std::string::npos;
    }
    ASSERT_TRUE(ignoring);
    filter.Signal(SIGTERM);
    filter.Write(two.Ppm());
    RunResult run = filter.Wait();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "INFO: The printer is ready to print.\n");
    EXPECT_EQ(ParseJob(run.out).pages.size(), 2u);
}

}  // namespace
