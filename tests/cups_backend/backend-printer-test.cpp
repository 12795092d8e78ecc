// zxsocket run directly against the printer simulator: the job goes out
// once and byte for byte, the printer's status and supplies come back as
// the scheduler's lines, and a cancel or a dropped connection while the
// printer holds the job back.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>

#include "backend-test-support.h"
#include "cups-test-support.h"

namespace {

class BackendPrinterTest : public FilterTest {
protected:
    // Starts the simulator with `options`; false (test failed) when it
    // does not come up.
    bool StartPrinter(const std::vector<std::string>& options) {
        printer = std::make_unique<SimulatedPrinter>(SimulatorPath(), dir / "sim", options);
        std::string error = printer->Start();
        EXPECT_EQ(error, "");
        return error.empty();
    }
    RunOptions BackendOptions() const {
        RunOptions options;
        options.env["DEVICE_URI"] = BackendUri(*printer);
        options.env["ZXSOCKET_RETRY_SECONDS"] = "30";
        return options;
    }
    // A job of `pages` pages made by zxfilter (every page different, so
    // that none is skipped as blank).
    std::string MakeJob(int pages) {
        std::string ppm;
        for (int page = 0; page < pages; ++page) ppm += Page::Pattern(width, height, page + 1).Ppm();
        RunResult run = Run(ppm);
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    }
    // A job too large for the connection's buffers: a printer that stops
    // reading holds the backend in the middle of it.
    std::string LargeJob() {
        width = 1400;
        height = 1400;
        WritePaperInfo(width, height);
        return MakeJob(6);
    }

    std::unique_ptr<SimulatedPrinter> printer;
};

TEST_F(BackendPrinterTest, SendsTheJobOnceByteForByteAndReportsStatusSuppliesAndPages) {
    ASSERT_TRUE(StartPrinter({"--toner", "K=80,C=60,M=55,Y=5"}));
    const std::string job = MakeJob(3);
    WriteFileBytes(dir / "job.prn", job);
    struct Input {
        const char* what;
        bool fromFile;
    };
    int whole = 0;
    for (Input input : {Input{"file", true}, Input{"standard input", false}}) {
        SCOPED_TRACE(input.what);
        RunOptions options = BackendOptions();
        std::vector<std::string> args = {"12", "user", "report", "3", "copies=3"};
        if (input.fromFile) args.push_back(dir / "job.prn");
        else options.input = job;
        RunResult run = RunProgram(BackendPath(), args, options);
        EXPECT_EQ(run.status, 0) << run.err;
        ++whole;
        std::vector<std::string> jobs = printer->Jobs();
        ASSERT_EQ(jobs.size(), static_cast<std::size_t>(whole)) << printer->Log();
        EXPECT_TRUE(ReadFileBytes(jobs.back()) == job);
        for (const char* line :
             {"ATTR: marker-colors=#000000,#00FFFF,#FF00FF,#FFFF00 marker-levels=80,60,55,5 "
              "marker-names=Black,Cyan,Magenta,Yellow marker-types=toner,toner,toner,toner\n",
              "STATE: +toner-low-report\n", "INFO: Printer: TONER LOW\n", "PAGE: total 1\n", "PAGE: total 3\n",
              "INFO: The printer has printed the job (3 pages)\n"}) {
            EXPECT_NE(run.err.find(line), std::string::npos) << line << run.err;
        }
        // Every reason set is cleared by the end.
        EXPECT_EQ(run.err.rfind("STATE: "), run.err.rfind("STATE: -toner-low-report\n")) << run.err;
        EXPECT_EQ(run.err.find("PAGE: total 4"), std::string::npos) << run.err;
    }
    EXPECT_EQ(printer->Status()["pages"], "6");
}

TEST_F(BackendPrinterTest, SuppliesAreOnlyWhatThePrinterReported) {
    struct SupplyCase {
        std::vector<std::string> options;
        const char* markers;  // nullptr: no ATTR line at all
    };
    const SupplyCase cases[] = {
        {{"--no-toner-report"}, nullptr},
        {{"--toner", "K=unknown,C=100,M=100,Y=100"},
         "ATTR: marker-colors=#000000,#00FFFF,#FF00FF,#FFFF00 marker-levels=-2,100,100,100 "
         "marker-names=Black,Cyan,Magenta,Yellow marker-types=toner,toner,toner,toner\n"},
    };
    const std::string job = MakeJob(1);
    for (const SupplyCase& c : cases) {
        SCOPED_TRACE(c.options.back());
        ASSERT_TRUE(StartPrinter(c.options));
        RunOptions options = BackendOptions();
        options.input = job;
        RunResult run = RunProgram(BackendPath(), {"1", "user", "t", "1", ""}, options);
        EXPECT_EQ(run.status, 0) << run.err;
        if (c.markers == nullptr) EXPECT_EQ(run.err.find("ATTR:"), std::string::npos) << run.err;
        else EXPECT_NE(run.err.find(c.markers), std::string::npos) << run.err;
        printer.reset();
        std::filesystem::remove_all(dir / "sim");
    }
}

TEST_F(BackendPrinterTest, CancelWhileThePrinterHoldsTheJobEndsPromptly) {
    const std::string job = LargeJob();
    ASSERT_TRUE(StartPrinter({"--paper-out"}));
    WriteFileBytes(dir / "job.prn", job);
    RunningProgram backend(BackendPath(), {"3", "user", "t", "1", "", dir / "job.prn"}, BackendOptions());
    ASSERT_TRUE(WaitForStderr(backend, "STATE: +media-empty-error,media-needed\n")) << ReadStderr(backend);
    ASSERT_TRUE(WaitUntil([&] { return printer->Status()["waiting"] == "true"; })) << printer->Log();
    backend.Signal(SIGTERM);
    RunResult run = backend.Wait();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("INFO: Job cancelled after "), std::string::npos) << run.err;
    EXPECT_EQ(run.err.rfind("STATE: "), run.err.rfind("STATE: -media-empty-error,media-needed\n")) << run.err;
    EXPECT_TRUE(printer->Jobs().empty());
}

TEST_F(BackendPrinterTest, PaperLoadedLetsTheHeldJobFinish) {
    const std::string job = LargeJob();
    ASSERT_TRUE(StartPrinter({"--paper-out-at-page", "3"}));
    WriteFileBytes(dir / "job.prn", job);
    RunningProgram backend(BackendPath(), {"3", "user", "t", "1", "", dir / "job.prn"}, BackendOptions());
    ASSERT_TRUE(WaitForStderr(backend, "STATE: +media-empty-error,media-needed\n")) << ReadStderr(backend);
    EXPECT_NE(ReadStderr(backend).find("PAGE: total 2\n"), std::string::npos);
    EXPECT_EQ(printer->Control("load-paper"), "OK");
    RunResult run = backend.Wait();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("STATE: -media-empty-error,media-needed\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("PAGE: total 6\n"), std::string::npos) << run.err;
    ASSERT_EQ(printer->Jobs().size(), 1u);
    EXPECT_TRUE(ReadFileBytes(printer->Jobs().front()) == job);
}

TEST_F(BackendPrinterTest, APrinterThatDropsTheConnectionFailsTheJob) {
    const std::string job = LargeJob();
    ASSERT_TRUE(StartPrinter({"--drop-at-page", "2"}));
    WriteFileBytes(dir / "job.prn", job);
    RunResult run = RunProgram(BackendPath(), {"3", "user", "t", "1", "", dir / "job.prn"}, BackendOptions());
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("ERROR: The printer closed the connection during the job"), std::string::npos) << run.err;
    EXPECT_TRUE(printer->Jobs().empty());
}

TEST_F(BackendPrinterTest, APrinterThatNeverAnswersStatusStillPrints) {
    ASSERT_TRUE(StartPrinter({"--no-status"}));
    const std::string job = MakeJob(2);
    RunOptions options = BackendOptions();
    options.input = job;
    RunResult run = RunProgram(BackendPath(), {"1", "user", "t", "1", ""}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("INFO: The printer does not answer status requests; printing without its status\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("PAGE:"), std::string::npos) << run.err;
    ASSERT_TRUE(WaitUntil([&] { return printer->Jobs().size() == 1; })) << printer->Log();
    EXPECT_TRUE(ReadFileBytes(printer->Jobs().front()) == job);
}

}  // namespace
