// zxsocket end to end: a private cupsd prints PDF jobs through the
// bundled model's PPD and zxfilter-cups to the printer simulator, and the
// queue and the job show what the printer says.
#include <gtest/gtest.h>

#include <iostream>

#include "backend-test-support.h"
#include "cups-test-support.h"

namespace {

class BackendSchedulerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (FindTool("cupsd").empty()) GTEST_SKIP() << "cupsd is not installed";
        ASSERT_FALSE(GhostscriptPath().empty()) << "Ghostscript is needed with cupsd";
        for (const char* tool : {"lpadmin", "lp", "lpstat"}) ASSERT_FALSE(FindTool(tool).empty()) << tool;
        std::string error;
        ASSERT_TRUE(scheduler.Start(error)) << error;
        InstallBackend(scheduler);
        MakePdf(ManyPageDocument(6), dir / "six.pdf");
    }
    void TearDown() override {
        if (HasFailure()) {
            std::cerr << "--- cupsd error_log ---\n" << scheduler.Log();
            if (printer) std::cerr << "--- simulator log ---\n" << printer->Log();
        }
    }
    // The simulator with `options`, and a queue "zx" for it.
    void StartPrinter(const std::vector<std::string>& options) {
        printer = std::make_unique<SimulatedPrinter>(SimulatorPath(), dir / "sim", options);
        ASSERT_EQ(printer->Start(), "");
        AddBackendQueue(scheduler, "zx", BackendUri(*printer));
    }
    std::string PrintSixPages() { return scheduler.Print("zx", "six pages", dir / "six.pdf", {}); }
    // The queue's printer-state-message, as lpstat and ipptool show it.
    std::string QueueMessage() const { return PrinterAttributes(scheduler, "zx")["printer-state-message"]; }

    TempDir dir;
    Scheduler scheduler;
    std::unique_ptr<SimulatedPrinter> printer;
};

TEST_F(BackendSchedulerTest, ListedAmongTheSchedulersBackends) {
    RunResult run = scheduler.Client("lpinfo", {"--include-schemes", "zxsocket", "-v"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "network zxsocket\n");
}

TEST_F(BackendSchedulerTest, PrintsAJobWholeWithThePrintersPageCountAndSupplies) {
    StartPrinter({"--toner", "K=80,C=60,M=55,Y=5"});
    if (HasFatalFailure()) return;
    std::string id = PrintSixPages();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(scheduler.WaitCompleted(id));
    EXPECT_EQ(printer->Status()["jobs"], "1");
    EXPECT_EQ(printer->Status()["pages"], "6");
    EXPECT_TRUE(scheduler.JobLogged(id, "PAGE: total 6"));

    std::map<std::string, std::string> job = JobAttributes(scheduler, id);
    EXPECT_EQ(job["job-state"], "completed");
    EXPECT_EQ(job["job-impressions-completed"], "6");
    std::map<std::string, std::string> queue = PrinterAttributes(scheduler, "zx");
    EXPECT_EQ(queue["marker-levels"], "80,60,55,5");
    EXPECT_EQ(queue["marker-colors"], "#000000,#00FFFF,#FF00FF,#FFFF00");
    EXPECT_EQ(queue["marker-names"], "Black,Cyan,Magenta,Yellow");
    EXPECT_EQ(queue["marker-types"], "toner,toner,toner,toner");
    // Toner low was reported while the job printed, and cleared at its end.
    EXPECT_TRUE(scheduler.JobLogged(id, "STATE: +toner-low-report"));
    EXPECT_EQ(queue["printer-state-reasons"], "none");
}

// A connection dropped in page 3: the backend goes on itself from page 3,
// and the job completes with each of its six pages printed once, in order,
// rather than failing for the queue to print it again whole.
TEST_F(BackendSchedulerTest, ADroppedConnectionPrintsEachPageOnce) {
    StartPrinter({"--drop-at-page", "3"});
    if (HasFatalFailure()) return;
    std::string id = PrintSixPages();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(scheduler.WaitCompleted(id));
    const std::vector<PrintedSide> sides = printer->PrintedSides();
    ASSERT_EQ(sides.size(), 6u) << printer->Log();
    for (std::size_t i = 0; i < sides.size(); ++i) {
        // Pages 1 and 2 of the first job, then pages 1 to 4 of the rest.
        EXPECT_EQ(sides[i].page, i < 2 ? i + 1 : i - 1) << i;
        EXPECT_EQ(sides[i].job, i < 2 ? 1u : 2u) << i;
    }
    EXPECT_EQ(JobAttributes(scheduler, id)["job-impressions-completed"], "6");
}

TEST_F(BackendSchedulerTest, PaperOutAtPageThreeShowsOnTheQueueUntilPaperIsLoaded) {
    StartPrinter({"--paper-out-at-page", "3"});
    if (HasFatalFailure()) return;
    std::string id = PrintSixPages();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(WaitUntil([&] { return QueueHasReason(scheduler, "zx", "media-empty-error"); }));
    EXPECT_TRUE(QueueHasReason(scheduler, "zx", "media-needed"));
    EXPECT_TRUE(WaitUntil([&] { return scheduler.JobLogged(id, "\"Printer: TRAY 1 EMPTY\""); }));
    EXPECT_EQ(JobAttributes(scheduler, id)["job-state"], "processing");
    EXPECT_TRUE(WaitUntil([&] { return printer->Status()["waiting"] == "true"; }));
    // The queue's message is the printer's own words, also once the filter
    // has made the whole job and said so.
    ASSERT_TRUE(WaitUntil([&] { return scheduler.JobLogged(id, "zxfilter-cups) exited with no errors"); }));
    EXPECT_EQ(QueueMessage(), "Printer: TRAY 1 EMPTY");

    EXPECT_EQ(printer->Control("load-paper"), "OK");
    ASSERT_TRUE(scheduler.WaitCompleted(id));
    EXPECT_EQ(printer->Status()["pages"], "6");
    EXPECT_EQ(JobAttributes(scheduler, id)["job-impressions-completed"], "6");
    EXPECT_FALSE(QueueHasReason(scheduler, "zx", "media-empty-error"));
    EXPECT_FALSE(QueueHasReason(scheduler, "zx", "media-needed"));
    EXPECT_EQ(QueueMessage(), "");
}

TEST_F(BackendSchedulerTest, APrinterThatNeverAnswersStatusStillPrints) {
    StartPrinter({"--no-status"});
    if (HasFatalFailure()) return;
    std::string id = PrintSixPages();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(scheduler.WaitCompleted(id));
    EXPECT_EQ(printer->Status()["jobs"], "1");
    EXPECT_TRUE(scheduler.JobLogged(id, "The printer does not answer status requests"));
    EXPECT_FALSE(scheduler.JobLogged(id, "PAGE: total"));
}

TEST_F(BackendSchedulerTest, APrinterOfflineAtTheStartIsWaitedForUntilItIsBack) {
    StartPrinter({"--offline"});
    if (HasFatalFailure()) return;
    std::string id = PrintSixPages();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(WaitUntil([&] { return QueueHasReason(scheduler, "zx", "connecting-to-device"); }));
    EXPECT_EQ(JobAttributes(scheduler, id)["job-state"], "processing");
    EXPECT_EQ(printer->Status()["jobs"], "0");
    // The queue says that it waits for the printer, also once the filter
    // has made the whole job and said so.
    ASSERT_TRUE(WaitUntil([&] { return scheduler.JobLogged(id, "zxfilter-cups) exited with no errors"); }));
    const std::string waiting = "Waiting for the printer at 127.0.0.1:" + std::to_string(printer->port());
    EXPECT_TRUE(QueueMessage().starts_with(waiting)) << QueueMessage();

    EXPECT_EQ(printer->Control("online"), "OK");
    ASSERT_TRUE(scheduler.WaitCompleted(id));
    EXPECT_EQ(printer->Status()["jobs"], "1");
    EXPECT_EQ(printer->Status()["pages"], "6");
    EXPECT_FALSE(QueueHasReason(scheduler, "zx", "connecting-to-device"));
    EXPECT_EQ(QueueMessage(), "");
}

}  // namespace
