// zxsocket run directly against the printer simulator: the job goes out
// once and byte for byte (under its own name), the printer's status and
// supplies come back as the scheduler's lines, and a cancel or a dropped
// connection while the printer holds the job back.
#include <gtest/gtest.h>

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include "backend-test-support.h"
#include "cups-test-support.h"

namespace {

// The name zxsocket gives job `id` titled `title` on the printer.
std::string JobNameOf(const std::string& id, const std::string& title) {
    char host[HOST_NAME_MAX + 1] = {};
    EXPECT_EQ(::gethostname(host, sizeof host - 1), 0);
    return id + "@" + host + " " + title;
}

// zxfilter's job `job` (without a JOB NAME of its own) as zxsocket sends
// it under `name`: a JOB NAME line before ENTER LANGUAGE and, unless
// `cancelled` (zxfilter's own end of a cancelled job goes as it is), the
// trailer's EOJ with the name.
std::string SentAs(const std::string& job, const std::string& name, bool cancelled = false) {
    const std::string enter = "@PJL ENTER LANGUAGE=PWGRASTER\n";
    std::string sent = job;
    const std::size_t at = sent.find(enter);
    EXPECT_NE(at, std::string::npos);
    if (at == std::string::npos) return sent;
    sent.insert(at, "@PJL JOB NAME=\"" + name + "\"\n");
    if (cancelled) return sent;
    EXPECT_TRUE(sent.ends_with(kPlainTrailer));
    sent.resize(sent.size() - std::string(kPlainTrailer).size());
    return sent + "\033%-12345X@PJL EOJ NAME=\"" + name + "\"\n\033%-12345X\n";
}

// The record's checksums of the sides of `sides`, in order.
std::vector<std::string> ChecksumsOf(const std::vector<PrintedSide>& sides) {
    std::vector<std::string> out;
    out.reserve(sides.size());
    for (const PrintedSide& side : sides) out.push_back(side.checksum);
    return out;
}

// The largest "PAGE: total N" the backend told the scheduler; -1 for none.
long LastPageTotal(const std::string& err) {
    long total = -1;
    const std::string line = "PAGE: total ";
    for (std::size_t at = err.find(line); at != std::string::npos; at = err.find(line, at + 1)) {
        total = std::max(total, std::stol(err.substr(at + line.size())));
    }
    return total;
}

// The filter's side of the backend's standard input: writes `job` and
// closes it, on a thread of its own (the writes block while the printer
// holds the job). On every path the writer ends before the backend is gone.
class BackgroundWriter {
public:
    BackgroundWriter(RunningProgram& program, const std::string& job)
        : program_(program), thread_([this, job] {
              program_.Write(job);
              program_.CloseInput();
          }) {}
    ~BackgroundWriter() {
        if (!thread_.joinable()) return;
        program_.Signal(SIGKILL);
        thread_.join();
    }
    void Join() { thread_.join(); }

private:
    RunningProgram& program_;
    std::thread thread_;
};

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

    // The checksums of the sides of `job`, as the simulator records them.
    static std::vector<std::string> SidesOf(const std::string& job) {
        std::vector<std::string> sides;
        for (const DecodedPage& page : ParseJob(job).pages) sides.push_back(SideChecksumOf(page.pixels));
        return sides;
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
        EXPECT_TRUE(ReadFileBytes(jobs.back()) == SentAs(job, JobNameOf("12", "report")));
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
    EXPECT_TRUE(ReadFileBytes(printer->Jobs().front()) == SentAs(job, JobNameOf("3", "t")));
}

// A cancel while the filter still writes: the scheduler sends SIGTERM to
// the filter and the backend together. zxfilter ends the job itself (the
// page it was in padded with zeros, the pages it holds, the trailer), and
// the backend sends all of that before it closes the connection in order,
// so that the printer gets a whole job.
TEST_F(BackendPrinterTest, ACancelledJobThatTheFilterEndsReachesThePrinterWhole) {
    ASSERT_TRUE(StartPrinter({}));
    // zxfilter's cancelled job: page 1 in two copies, SIGTERM inside page 2.
    WriteRc("Copies=2\n");
    const Page one = Page::Pattern(width, height, 2);
    const std::string two = Page::Pattern(width, height, 3).Ppm();
    RunningProgram filter(FilterPath(), {"-pi", paperInfoPath, "-rc", rcPath}, Options());
    // Page 2's header and one pixel byte first, which the header read
    // takes, then more pixels, which only the page's pixel read can take:
    // SIGTERM then comes where the filter handles it.
    const std::size_t headerSize = two.find('\n', two.find('\n', two.find('\n') + 1) + 1) + 1;
    filter.Write(one.Ppm() + two.substr(0, headerSize + 1));
    ASSERT_TRUE(filter.WaitUntilInputRead());
    filter.Write(two.substr(headerSize + 1, two.size() / 2));
    ASSERT_TRUE(filter.WaitUntilInputRead());
    filter.Signal(SIGTERM);
    RunResult filtered = filter.Wait();
    ASSERT_EQ(filtered.status, 0) << filtered.err;
    const std::string& job = filtered.out;
    ASSERT_TRUE(job.ends_with(kPlainTrailer));

    // The backend gets SIGTERM after the start of the job, and the rest
    // of it after the signal, as the filter writes it.
    RunningProgram backend(BackendPath(), {"4", "user", "t", "1", ""}, BackendOptions());
    ASSERT_TRUE(WaitForStderr(backend, "INFO: Sending the job to the printer\n")) << ReadStderr(backend);
    backend.Write(job.substr(0, job.size() / 2));
    ASSERT_TRUE(backend.WaitUntilInputRead());
    backend.Signal(SIGTERM);
    ASSERT_TRUE(WaitForStderr(backend, "zxsocket: stop requested")) << ReadStderr(backend);
    backend.Write(job.substr(job.size() / 2));
    backend.CloseInput();
    RunResult run = backend.Wait();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("INFO: Job cancelled; its end was sent to the printer"), std::string::npos) << run.err;

    // What the printer kept is the filter's job: decoded, page 1 (the
    // padding of page 2 left out) and the trailer.
    ASSERT_TRUE(WaitUntil([&] { return printer->Jobs().size() == 1; })) << printer->Log();
    const std::string received = ReadFileBytes(printer->Jobs().front());
    EXPECT_TRUE(received == SentAs(job, JobNameOf("4", "t"), true)) << received.size() << " of " << job.size()
                                                                     << " bytes";
    const std::string padding(5768, '\0');  // page 2's rows, cut short
    std::size_t at = received.find(padding);
    ASSERT_NE(at, std::string::npos);
    Job decoded = ParseJob(received.substr(0, at) + received.substr(at + padding.size()));
    ASSERT_FALSE(decoded.pages.empty());
    for (const DecodedPage& page : decoded.pages) EXPECT_EQ(page.pixels, one.rgb);
    EXPECT_EQ(decoded.trailer, kPlainTrailer);
}

// A cancel while a printer that stopped reading holds the filter's job
// back: the backend gives up after its wait and says so.
TEST_F(BackendPrinterTest, ACancelledJobGivesUpOnAPrinterThatTakesNothing) {
    const std::string job = LargeJob();
    ASSERT_TRUE(StartPrinter({"--paper-out"}));
    RunOptions options = BackendOptions();
    options.env["ZXSOCKET_CANCEL_WAIT_SECONDS"] = "1";
    RunningProgram backend(BackendPath(), {"5", "user", "t", "1", ""}, options);
    // The filter writes the job; the writes block while the printer holds it.
    BackgroundWriter filter(backend, job);
    ASSERT_TRUE(WaitForStderr(backend, "STATE: +media-empty-error,media-needed\n")) << ReadStderr(backend);
    ASSERT_TRUE(WaitUntil([&] { return printer->Status()["waiting"] == "true"; })) << printer->Log();
    backend.Signal(SIGTERM);
    RunResult run = backend.Wait();
    filter.Join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("WARNING: Job cancelled, but the printer took no data for 1 s; the rest of the job was "
                           "not sent"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.rfind("STATE: "), run.err.rfind("STATE: -media-empty-error,media-needed\n")) << run.err;
    EXPECT_TRUE(printer->Jobs().empty());
}

// Connections that keep dropping (each at the second page it gets): after
// kMaxResends (5) resends the job fails as before, each side that printed
// printed once.
TEST_F(BackendPrinterTest, ConnectionsThatKeepDroppingFailTheJobAfterTheLastResend) {
    const std::string job = MakeJob(8);
    ASSERT_TRUE(StartPrinter({"--drop-at-page", "2", "--drop-times", "6"}));
    WriteFileBytes(dir / "job.prn", job);
    RunResult run = RunProgram(BackendPath(), {"3", "user", "t", "1", "", dir / "job.prn"}, BackendOptions());
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("ERROR: The printer closed the connection during the job 6 times"), std::string::npos)
        << run.err;
    std::vector<std::string> printed = SidesOf(job);
    printed.resize(6);
    EXPECT_EQ(ChecksumsOf(printer->PrintedSides()), printed) << printer->Log();
    EXPECT_TRUE(printer->Jobs().empty());
}

// Dropped connections: zxsocket goes on itself from the first side the
// printer has not reported printed, under a new header, so that each of
// the six sides comes out once, in order, across the cut jobs, and the
// scheduler is told six pages; from standard input (kept in a temporary
// file) and from a job file (read again).
TEST_F(BackendPrinterTest, ADroppedConnectionGoesOnWhereThePrinterStopped) {
    const std::string job = MakeJob(6);
    const std::vector<std::string> sides = SidesOf(job);
    ASSERT_EQ(std::set<std::string>(sides.begin(), sides.end()).size(), 6u) << "sides alike";
    std::vector<std::size_t> pages;
    const std::string mark("PwgRaster\0", 10);
    for (std::size_t at = job.find(mark); at != std::string::npos; at = job.find(mark, at + 1)) pages.push_back(at);
    ASSERT_EQ(pages.size(), 6u);
    WriteFileBytes(dir / "job.prn", job);
    struct Case {
        const char* what;
        std::vector<std::string> options;
        bool fromFile;
    };
    const Case cases[] = {
        {"a drop as page 3 begins", {"--drop-at-page", "3"}, false},
        {"a drop inside page 3", {"--drop-at-byte", std::to_string((pages[2] + pages[3]) / 2)}, true},
        {"three drops", {"--drop-at-byte", std::to_string((pages[1] + pages[2]) / 2), "--drop-times", "3"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(StartPrinter(c.options));
        RunOptions options = BackendOptions();
        std::vector<std::string> args = {"8", "user", "dropped", "1", ""};
        if (c.fromFile) args.push_back(dir / "job.prn");
        else options.input = job;
        RunResult run = RunProgram(BackendPath(), args, options);
        EXPECT_EQ(run.status, 0) << run.err;
        const std::vector<PrintedSide> printed = printer->PrintedSides();
        EXPECT_EQ(ChecksumsOf(printed), sides) << printer->Log();
        for (const PrintedSide& side : printed) EXPECT_EQ(side.name, JobNameOf("8", "dropped"));
        EXPECT_EQ(LastPageTotal(run.err), 6) << run.err;
        EXPECT_EQ(run.err.find("pages may print twice"), std::string::npos) << run.err;
        printer.reset();
        std::filesystem::remove_all(dir / "sim");
    }
}

// A two-sided job goes on from a sheet's front: a drop as the back of
// sheet 2 (page 4) begins prints sheet 2 again, every later sheet once.
TEST_F(BackendPrinterTest, ATwoSidedJobGoesOnFromASheetsFront) {
    WriteRc("ZXDuplex=DuplexNoTumble\n");
    const std::string job = MakeJob(6);
    const std::vector<std::string> sides = SidesOf(job);
    ASSERT_EQ(sides.size(), 6u);
    ASSERT_TRUE(StartPrinter({"--drop-at-page", "4"}));
    RunOptions options = BackendOptions();
    options.input = job;
    RunResult run = RunProgram(BackendPath(), {"10", "user", "t", "1", ""}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ChecksumsOf(printer->PrintedSides()),
              (std::vector<std::string>{sides[0], sides[1], sides[2], sides[2], sides[3], sides[4], sides[5]}))
        << printer->Log();
    EXPECT_EQ(LastPageTotal(run.err), 6) << run.err;
}

// A printer that reports nothing gets the job again whole after a drop,
// and the scheduler is told that pages may repeat.
TEST_F(BackendPrinterTest, APrinterThatReportsNothingGetsTheJobAgainWhole) {
    const std::string job = MakeJob(3);
    const std::vector<std::string> sides = SidesOf(job);
    ASSERT_TRUE(StartPrinter({"--no-status", "--drop-at-page", "2"}));
    RunOptions options = BackendOptions();
    options.input = job;
    RunResult run = RunProgram(BackendPath(), {"9", "user", "t", "1", ""}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ChecksumsOf(printer->PrintedSides()), (std::vector<std::string>{sides[0], sides[0], sides[1], sides[2]}))
        << printer->Log();
    EXPECT_NE(run.err.find("WARNING: The printer reports no pages: the job is sent again whole, and pages may print "
                           "twice\n"),
              std::string::npos)
        << run.err;
    ASSERT_EQ(printer->Jobs().size(), 1u);
    EXPECT_TRUE(ReadFileBytes(printer->Jobs().front()) == SentAs(job, JobNameOf("9", "t")));
}

// A cancel, then a drop: a cancelled job is not sent again.
TEST_F(BackendPrinterTest, ACancelledJobIsNotSentAgainAfterADrop) {
    const std::string job = LargeJob();
    ASSERT_TRUE(StartPrinter({"--paper-out-at-page", "2"}));
    RunningProgram backend(BackendPath(), {"6", "user", "t", "1", ""}, BackendOptions());
    BackgroundWriter filter(backend, job);
    ASSERT_TRUE(WaitForStderr(backend, "STATE: +media-empty-error,media-needed\n")) << ReadStderr(backend);
    backend.Signal(SIGTERM);
    ASSERT_TRUE(WaitForStderr(backend, "zxsocket: stop requested")) << ReadStderr(backend);
    EXPECT_EQ(printer->Control("drop"), "OK");
    // Paper again: a job sent again would print.
    EXPECT_EQ(printer->Control("load-paper"), "OK");
    RunResult run = backend.Wait();
    filter.Join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("INFO: Job cancelled; the connection to the printer dropped"), std::string::npos)
        << run.err;
    EXPECT_EQ(printer->PrintedSides().size(), 1u) << printer->Log();
}

// Only the job's own end counts, with a count that can be right: another
// host's END (NAME="FOREIGN JOB" PAGES=99) ends nothing, and a PAGES= of
// 0, 2 (fewer than the sides it reported), 999999999 or abc gives way to
// the backend's own count, with a warning naming it.
TEST_F(BackendPrinterTest, OnlyTheJobsOwnPlausibleEndCounts) {
    // The printer's PAGES= at the job's end (nullptr: its true count, with
    // another job's END after page 1 meanwhile) and why it does not count.
    struct Case {
        const char* pages;
        const char* why;
    };
    const Case cases[] = {
        {nullptr, nullptr},
        {"0", "PAGES=0 is fewer than the 3 sides"},
        {"2", "PAGES=2 is fewer than the 3 sides"},
        {"999999999", "PAGES=999999999 is more than the 3 sides sent"},
        {"abc", "PAGES=abc is not a page count"},
    };
    const std::string job = MakeJob(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pages == nullptr ? "a foreign job's end" : c.pages);
        ASSERT_TRUE(StartPrinter(c.pages == nullptr
                                     ? std::vector<std::string>{"--foreign-job-end-at-page", "1", "--page-time", "300"}
                                     : std::vector<std::string>{"--job-end-pages", c.pages}));
        RunOptions options = BackendOptions();
        options.input = job;
        RunResult run = RunProgram(BackendPath(), {"7", "user", "counted", "1", ""}, options);
        // Done only once the printer had printed all of it.
        const std::vector<PrintedSide> printed = printer->PrintedSides();
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(printed.size(), 3u) << printer->Log();
        for (const PrintedSide& side : printed) EXPECT_EQ(side.name, JobNameOf("7", "counted"));
        EXPECT_EQ(LastPageTotal(run.err), 3) << run.err;
        EXPECT_NE(run.err.find("INFO: The printer has printed the job (3 pages)\n"), std::string::npos) << run.err;
        const std::string warning = "WARNING: The printer reported the end of the job with ";
        if (c.why == nullptr) EXPECT_EQ(run.err.find(warning), std::string::npos) << run.err;
        else EXPECT_NE(run.err.find(warning + c.why), std::string::npos) << run.err;
        printer.reset();
        std::filesystem::remove_all(dir / "sim");
    }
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
    EXPECT_TRUE(ReadFileBytes(printer->Jobs().front()) == SentAs(job, JobNameOf("1", "t")));
}

}  // namespace
