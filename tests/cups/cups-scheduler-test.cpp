// A real CUPS scheduler on a private configuration prints through the
// queue's PPD and zxfilter-cups to a file device, and cancels a job.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "cups-filter.h"
#include "cups-scheduler.h"
#include "cups-test-support.h"

namespace fs = std::filesystem;

namespace {

constexpr int kDpi = Scheduler::kDpi;

class SchedulerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (FindTool("cupsd").empty()) GTEST_SKIP() << "cupsd is not installed";
        ASSERT_FALSE(GhostscriptPath().empty()) << "Ghostscript is needed with cupsd";
        for (const char* tool : {"lpadmin", "lp", "lpstat", "cancel"}) ASSERT_FALSE(FindTool(tool).empty()) << tool;
        std::string error;
        ASSERT_TRUE(scheduler.Start(error)) << error;
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << "--- cupsd error_log ---\n" << scheduler.Log();
    }
    std::vector<std::string> TempFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(scheduler.TempDirPath())) names.push_back(entry.path().filename());
        return names;
    }
    // Page files left in /tmp by the zxfilter processes of this scheduler's
    // jobs (their ids are in the log; other tests may run beside this one).
    std::vector<std::string> PageFilesOfJobs() const {
        std::vector<std::string> prefixes;
        const std::string mark = "zxfilter-cups: zxfilter runs as process ";
        std::string log = scheduler.Log();
        for (std::size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
            std::size_t start = at + mark.size();
            prefixes.push_back("ec_tmppage_" + log.substr(start, log.find('\n', start) - start) + "_");
        }
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator("/tmp")) {
            std::string name = entry.path().filename();
            for (const std::string& prefix : prefixes) {
                if (name.starts_with(prefix)) names.push_back(name);
            }
        }
        return names;
    }

    Scheduler scheduler;
};

TEST_F(SchedulerTest, PrintsATwoPagePdfWithDuplexCopiesAndMono) {
    scheduler.AddQueue("test", scheduler.Path("job.prn"));
    if (HasFatalFailure()) return;
    MakePdf(kTwoPageDocument, scheduler.Path("doc.pdf"));
    std::string id = scheduler.Print("test", "Two pages", scheduler.Path("doc.pdf"),
                                     {"-n", "2", "-o", "media=A4", "-o", "sides=two-sided-long-edge", "-o",
                                      "print-color-mode=monochrome", "-o", "collate=false"});
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(scheduler.WaitCompleted(id));

    std::string out = ReadFileBytes(scheduler.Path("job.prn"));
    Job job = ParseJob(out);
    for (const char* line : {"@PJL SET USERNAME=\"root\"\n", "@PJL SET JOBNAME=\"Two pages\"\n", "@PJL SET PAPER=A4\n",
                             "@PJL SET RENDERMODE=GRAYSCALE\n", "@PJL SET DUPLEX=ON\n"}) {
        EXPECT_NE(job.header.find(line), std::string::npos) << line << job.header;
    }
    // Two uncollated copies, two-sided long edge: the sheet is repeated,
    // page 1 on the front and page 2 (mark at the bottom left, turned) on
    // the back of each copy.
    std::vector<std::string> corners;
    for (const DecodedPage& page : job.pages) {
        EXPECT_EQ(page.width, 1240u);
        EXPECT_EQ(page.height, 1754u);
        EXPECT_EQ(page.bitsPerPixel, 8u);
        corners.push_back(DarkCorners(page, kDpi));
    }
    EXPECT_EQ(corners, (std::vector<std::string>{"TL", "TR", "TL", "TR"}));
    EXPECT_EQ(job.trailer, TrailerFor("Two pages"));
    EXPECT_EQ(TempFiles(), std::vector<std::string>{});

#ifdef ZXJOBINFO_PATH
    // The job inspector sees the same job.
    RunResult info = RunProgram(ZXJOBINFO_PATH, {scheduler.Path("job.prn")});
    EXPECT_EQ(info.status, 0) << info.err;
    for (const char* line : {"PJL: @PJL SET PAPER=A4\n", "PJL: @PJL SET RENDERMODE=GRAYSCALE\n", "PJL: @PJL SET DUPLEX=ON\n",
                             "Trailer: @PJL EOJ NAME=\"Two pages\"\n"}) {
        EXPECT_NE(info.out.find(line), std::string::npos) << line << info.out;
    }
    for (int page = 1; page <= 4; ++page) {
        std::string line = "Page " + std::to_string(page) + ": 1240x1754 pixels, 595x842 points, 600 dpi, sGray 8-bit, ";
        EXPECT_NE(info.out.find(line), std::string::npos) << line << info.out;
    }
    EXPECT_EQ(info.out.find("Page 5:"), std::string::npos) << info.out;
#endif
}

// Reads a named pipe without blocking the test: what has come so far.
class PipeReader {
public:
    explicit PipeReader(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~PipeReader() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Reads what is there; true once a writer has come and all writers are gone.
    bool Drain() {
        char buffer[1 << 16];
        for (;;) {
            ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got > 0) {
                data.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            // Before the first writer a read also sees the end of the file.
            return got == 0 && !data.empty();
        }
    }
    int fd() const { return fd_; }
    std::string data;

private:
    int fd_;
};

TEST_F(SchedulerTest, CancelledJobEndsWellFormedAndLeavesNoFiles) {
    scheduler.AddPipeQueue("slow", scheduler.Path("slow.fifo"));
    if (HasFatalFailure()) return;
    PipeReader device(scheduler.Path("slow.fifo"));
    ASSERT_GE(device.fd(), 0);
    constexpr int kPages = 300;
    MakePdf(ManyPageDocument(kPages), scheduler.Path("long.pdf"));
    std::string id = scheduler.Print("slow", "Long job", scheduler.Path("long.pdf"), {});
    ASSERT_FALSE(id.empty());

    // Take the first pages, then stop reading: the job cannot run to its
    // end before the cancel, however fast the machine.
    ASSERT_TRUE(WaitUntil([&] {
        (void)device.Drain();
        return device.data.size() >= 20000;
    })) << device.data.size() << " bytes";
    RunResult cancel = scheduler.Client("cancel", {id});
    ASSERT_EQ(cancel.status, 0) << cancel.err;
    // The filters end the job after the signal: read it to its end.
    ASSERT_TRUE(WaitUntil([&] { return device.Drain(); })) << device.data.size() << " bytes";
    ASSERT_TRUE(scheduler.WaitCompleted(id));
    ASSERT_TRUE(WaitUntil([&] { return TempFiles().empty(); }))
        << (TempFiles().empty() ? std::string() : TempFiles().front()) << "\n" << scheduler.Log();

    const std::string& out = device.data;
    EXPECT_TRUE(out.starts_with("\033%-12345X@PJL \n"));
    EXPECT_NE(out.find("@PJL ENTER LANGUAGE=PWGRASTER\nRaS2"), std::string::npos);
    EXPECT_TRUE(out.ends_with(TrailerFor("Long job"))) << out.size() << " bytes";
    std::size_t pages = 0;
    for (std::size_t at = out.find("PwgRaster"); at != std::string::npos; at = out.find("PwgRaster", at + 1)) ++pages;
    EXPECT_GE(pages, 1u);
    EXPECT_LT(pages, static_cast<std::size_t>(kPages));
    WriteFileBytes(scheduler.Path("slow.prn"), out);
    EXPECT_EQ(TempFiles(), std::vector<std::string>{});
    EXPECT_NE(scheduler.Log().find("zxfilter runs as process "), std::string::npos);
    EXPECT_EQ(PageFilesOfJobs(), std::vector<std::string>{});
#ifdef ZXJOBINFO_PATH
    // The pages before the cancel are intact; a cancel inside a page leaves
    // zxfilter's padding, which the inspector names as such.
    // A job without options keeps the model's colour default (Auto).
    RunResult info = RunProgram(ZXJOBINFO_PATH, {scheduler.Path("slow.prn")});
    EXPECT_NE(info.out.find("PJL: @PJL SET COLORADAPT=ON\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Page 1: 1240x1754 pixels, 595x842 points, 600 dpi, sRGB 24-bit, "), std::string::npos)
        << info.out;
    if (info.status != 0) {
        EXPECT_NE(info.err.find("(cancel padding)"), std::string::npos) << info.err;
    }
#endif
}

// A document without pages ends its job as done, with nothing sent.
TEST_F(SchedulerTest, ADocumentWithoutPagesCompletesWithNothingSent) {
    scheduler.AddQueue("empty", scheduler.Path("empty.prn"));
    if (HasFatalFailure()) return;
    WriteFileBytes(scheduler.Path("empty.ps"), "%!PS-Adobe-3.0\n%%Pages: 0\n%%EOF\n");
    ::chmod(scheduler.Path("empty.ps").c_str(), 0644);
    std::string id = scheduler.Print("empty", "Nothing", scheduler.Path("empty.ps"), {});
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(scheduler.WaitCompleted(id));
    EXPECT_EQ(ReadFileBytes(scheduler.Path("empty.prn")), "");
    EXPECT_TRUE(scheduler.JobLogged(id, "nothing was printed")) << scheduler.Log();
    EXPECT_FALSE(scheduler.JobLogged(id, "zxfilter failed"));
    EXPECT_EQ(scheduler.Client("lpstat", {"-p", "empty"}).out.find("disabled"), std::string::npos);
}

// A truncated PDF fails in CUPS's pdftopdf; the queue's message is that
// filter's, not one blaming zxfilter.
TEST_F(SchedulerTest, AFailingEarlierFilterKeepsItsMessage) {
    scheduler.AddQueue("broken", scheduler.Path("broken.prn"));
    if (HasFatalFailure()) return;
    MakePdf(ManyPageDocument(20), scheduler.Path("whole.pdf"));
    std::string whole = ReadFileBytes(scheduler.Path("whole.pdf"));
    WriteFileBytes(scheduler.Path("broken.pdf"), whole.substr(0, whole.size() / 3));
    ::chmod(scheduler.Path("broken.pdf").c_str(), 0644);
    std::string id = scheduler.Print("broken", "Broken", scheduler.Path("broken.pdf"), {});
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(WaitUntil([&] { return scheduler.JobLogged(id, "zxfilter-cups) stopped with status") ||
                                       scheduler.JobLogged(id, "zxfilter-cups) exited with no errors"); }))
        << scheduler.Log();
    EXPECT_TRUE(scheduler.JobLogged(id, "pdftopdf) stopped with status")) << scheduler.Log();
    EXPECT_TRUE(scheduler.JobLogged(id, "No print data came from the previous filter")) << scheduler.Log();
    EXPECT_FALSE(scheduler.JobLogged(id, "zxfilter failed"));
    EXPECT_EQ(ReadFileBytes(scheduler.Path("broken.prn")), "");
    std::string state = scheduler.Client("lpstat", {"-l", "-p", "broken"}).out;
    EXPECT_EQ(state.find("zxfilter"), std::string::npos) << state;
}

// The settings a job came out with, from its PJL header.
std::string PrintedSettings(const std::string& job) {
    std::string settings;
    for (const char* line : {"PAPER=LETTER", "RENDERMODE=GRAYSCALE", "DUPLEX=ON", "ECONOMODE=ON"}) {
        if (job.find(std::string("@PJL SET ") + line + "\n") != std::string::npos) {
            settings += settings.empty() ? "" : " ";
            settings += line;
        }
    }
    return settings.empty() ? "colour" : settings;
}

class SchedulerSettingsTest : public SchedulerTest {
protected:
    void SetUp() override {
        SchedulerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        scheduler.AddQueue("q", scheduler.Path("q.prn"));
        MakePdf("%!PS\n1 0 0 setrgbcolor 100 100 200 200 rectfill showpage\n", scheduler.Path("red.pdf"));
    }
    // Prints the red page with `options` and says how it came out.
    std::string PrintRed(const std::vector<std::string>& options) {
        std::string id = scheduler.Print("q", "Red", scheduler.Path("red.pdf"), options);
        if (id.empty() || !scheduler.WaitCompleted(id)) return "job failed";
        return PrintedSettings(ReadFileBytes(scheduler.Path("q.prn")));
    }
    void Admin(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"-p", "q"};
        all.insert(all.end(), args.begin(), args.end());
        RunResult result = scheduler.Client("lpadmin", all);
        ASSERT_EQ(result.status, 0) << result.err;
    }
};

TEST_F(SchedulerSettingsTest, EveryWayToPickGreyPrintsGrey) {
    // The job's own choice, as lp or a print dialog sends it.
    EXPECT_EQ(PrintRed({}), "colour");
    EXPECT_EQ(PrintRed({"-o", "ColorModel=Gray"}), "RENDERMODE=GRAYSCALE");
    EXPECT_EQ(PrintRed({"-o", "print-color-mode=monochrome"}), "RENDERMODE=GRAYSCALE");
    EXPECT_EQ(PrintRed({"-o", "print-color-mode=monochrome", "-o", "ColorModel=RGB"}), "RENDERMODE=GRAYSCALE");
    // Queue defaults set with lpadmin, and the way back to colour.
    Admin({"-o", "ColorModel-default=Gray"});
    EXPECT_EQ(PrintRed({}), "RENDERMODE=GRAYSCALE");
    EXPECT_EQ(PrintRed({"-o", "ColorModel=RGB"}), "colour");
    Admin({"-R", "ColorModel-default"});
    Admin({"-o", "print-color-mode-default=monochrome"});
    EXPECT_EQ(PrintRed({}), "RENDERMODE=GRAYSCALE");
    Admin({"-R", "print-color-mode-default"});
    EXPECT_EQ(PrintRed({}), "colour");
    // The web interface's "Set Default Options" rewrites the queue's PPD.
    std::string page = SetDefaultsOnTheWeb(scheduler.Port(), "q", "ColorModel=Gray");
    ASSERT_NE(page.find("200 OK"), std::string::npos) << page;
    ASSERT_NE(ReadFileBytes(scheduler.Path("etc/ppd/q.ppd")).find("*DefaultColorModel: Gray\n"), std::string::npos);
    EXPECT_EQ(PrintRed({}), "RENDERMODE=GRAYSCALE");
    EXPECT_EQ(PrintRed({"-o", "ColorModel=RGB"}), "colour");
    EXPECT_EQ(PrintRed({"-o", "print-color-mode=color"}), "colour");
}

// Defaults come from the job, then from what was changed with lpadmin or
// the web interface, then from the printer's rc file.
TEST_F(SchedulerSettingsTest, TheRcFileHoldsTheDefaultsTheQueueLeavesAlone) {
    std::string rcPath = scheduler.Path("data/xy100/bin/inf/zxxy100rc");
    RunOptions tool;
    tool.argv0 = "zxprintconf_xy100";
    tool.env = {{"ZXDATADIR", scheduler.Path("data")}};
    RunResult set = RunProgram(ZXPRINTCONF_PATH, {"-corm", "Mono", "-duplex", "DuplexNoTumble", "-ts", "ON"}, tool);
    ASSERT_EQ(set.status, 0) << set.err;
    ::chmod(rcPath.c_str(), 0644);
    EXPECT_EQ(PrintRed({}), "RENDERMODE=GRAYSCALE DUPLEX=ON ECONOMODE=ON");
    // The job's options come first.
    EXPECT_EQ(PrintRed({"-o", "sides=one-sided", "-o", "ColorModel=RGB"}), "ECONOMODE=ON");
    // A default changed with lpadmin comes before the rc file.
    Admin({"-o", "Duplex-default=None"});
    EXPECT_EQ(PrintRed({}), "RENDERMODE=GRAYSCALE ECONOMODE=ON");
    Admin({"-R", "Duplex-default"});
    // So does one changed on the web; a default left at (or set back to)
    // the value the PPD was made with leaves the setting to the rc file.
    std::string page = SetDefaultsOnTheWeb(scheduler.Port(), "q", "PageSize=Letter&TonerSaveMode=OFF");
    ASSERT_NE(page.find("200 OK"), std::string::npos) << page;
    EXPECT_EQ(PrintRed({}), "PAPER=LETTER RENDERMODE=GRAYSCALE DUPLEX=ON ECONOMODE=ON");
    EXPECT_EQ(PrintRed({"-o", "media=A4"}), "RENDERMODE=GRAYSCALE DUPLEX=ON ECONOMODE=ON");
}

// Two-sided collated copies with blank pages skipped: every copy starts on
// a front side. pdftopdf puts the copies one after another, each padded
// with a white page to an even count; the white page must stay where a
// copy would otherwise start on a back side, and go where the copy's own
// blank pages already make the count even.
TEST_F(SchedulerTest, SkippingBlankPagesKeepsEveryCopyOnAFrontSide) {
    scheduler.AddQueue("duplex", scheduler.Path("duplex.prn"));
    if (HasFatalFailure()) return;
    const std::string mark = "0 setgray 100 100 300 300 rectfill showpage\n";
    struct Case {
        const char* name;
        std::string document;
        std::vector<std::string> corners;  // a mark at bottom left; back sides turned
    };
    const Case cases[] = {
        {"three marked pages", "%!PS\n<< /PageSize [595 842] >> setpagedevice\n" + mark + mark + mark,
         {"BL", "TR", "BL", "none", "BL", "TR", "BL"}},
        {"a blank page between two", "%!PS\n<< /PageSize [595 842] >> setpagedevice\n" + mark + "showpage\n" + mark,
         {"BL", "TR", "BL", "TR"}},
    };
    for (const Case& c : cases) {
        MakePdf(c.document, scheduler.Path("doc.pdf"));
        std::string id = scheduler.Print("duplex", "Copies", scheduler.Path("doc.pdf"),
                                         {"-n", "2", "-o", "collate=true", "-o", "sides=two-sided-long-edge", "-o",
                                          "ZXSkipBlank=ON", "-o", "media=A4"});
        ASSERT_FALSE(id.empty());
        ASSERT_TRUE(scheduler.WaitCompleted(id)) << c.name;
        Job job = ParseJob(ReadFileBytes(scheduler.Path("duplex.prn")));
        std::vector<std::string> corners;
        for (const DecodedPage& page : job.pages) corners.push_back(DarkCorners(page, kDpi));
        EXPECT_EQ(corners, c.corners) << c.name;
        EXPECT_NE(job.header.find("@PJL SET DUPLEX=ON\n"), std::string::npos) << c.name;
    }
}

}  // namespace
