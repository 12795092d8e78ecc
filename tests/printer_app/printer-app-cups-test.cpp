// CUPS as a driverless client of zxprinter: a private cupsd sets up an IPP
// Everywhere queue for the application's printer with "lpadmin -m
// everywhere", and "lp" prints through it with two-sided, grey and copies,
// and a landscape photo, which the application turns onto the page.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "cups-test-support.h"
#include "filter-fixture.h"
#include "page-content.h"
#include "printer-app-fixture.h"
#include "test-documents.h"

namespace fs = std::filesystem;

namespace {

// Bounds only the wait for the printed job, since the clock starts after "lp" has returned.
// Running out does not fail the test by itself: the loop ends and the check for the job trailer
// then fails with both logs.
constexpr auto kTimeout = std::chrono::seconds(120);

// cupsd with its own configuration, spool and logs under a directory in
// /tmp (short socket path; readable by the user "lp" that runs backends).
class ClientScheduler {
public:
    // Returns "" on success or the reason for failure. It has to come before Client, whose socket
    // path is built from root_.
    std::string Start() {
        // A writable array, because mkdtemp replaces the six X characters in place.
        char pattern[] = "/tmp/zxipp-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return "mkdtemp failed";
        // Set only once the directory exists, so after a failed mkdtemp the destructor has nothing
        // to remove.
        root_ = pattern;
        ::chmod(root_.c_str(), 0755);
        for (const char* sub : {"etc/ppd", "spool/tmp", "cache", "state", "log"}) fs::create_directories(root_ + "/" + sub);
        WriteFileBytes(root_ + "/etc/cupsd.conf",
                       "LogLevel debug\nListen " + Socket() +
                           "\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                           "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                           "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
        WriteFileBytes(root_ + "/etc/cups-files.conf",
                       "ServerRoot " + root_ + "/etc\nRequestRoot " + root_ + "/spool\nTempDir " + root_ +
                           "/spool/tmp\nCacheDir " + root_ + "/cache\nStateDir " + root_ +
                           "/state\nErrorLog " + root_ + "/log/error_log\nAccessLog " + root_ +
                           "/log/access_log\nPageLog " + root_ + "/log/page_log\nSystemGroup root\n");
        // Runs after both files are written and sets exact modes, so the result does not depend on
        // the umask. The iterator visits what is below root_ but not root_ itself, which is why
        // that has its own chmod.
        for (const auto& entry : fs::recursive_directory_iterator(root_)) {
            fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644),
                            fs::perm_options::replace);
        }
        return cupsd_.Start(root_, Socket());
    }

    // The scheduler is stopped before its tree is removed, so it no longer writes there. The
    // error_code overload keeps a failed removal from throwing out of the destructor.
    ~ClientScheduler() {
        cupsd_.Stop();
        if (!root_.empty()) {
            std::error_code ignored;
            fs::remove_all(root_, ignored);
        }
    }

    RunResult Client(const std::string& program, std::vector<std::string> args) const {
        // Puts the private socket ahead of the caller's arguments, so {"-o", "Q"} becomes -h
        // <root>/cups.sock -o Q and the system's own scheduler is not asked.
        args.insert(args.begin(), {"-h", Socket()});
        return RunProgram(FindTool(program), args);
    }
    std::string Socket() const { return root_ + "/cups.sock"; }
    std::string Log() const { return cupsd_.Log(); }

private:
    std::string root_;
    CupsdProcess cupsd_;
};

TEST(PrinterAppCupsClient, EverywhereQueuePrintsTwoSidedGreyCopies) {
    for (const char* tool : {"cupsd", "lpadmin", "lp", "lpstat"}) {
        if (FindTool(tool).empty()) GTEST_SKIP() << tool << " is not installed";
    }
    if (GhostscriptPath().empty() || FindTool("ipptool").empty()) GTEST_SKIP() << "Ghostscript or ipptool is missing";
    PrinterApp app;
    ASSERT_EQ(app.Start(), "");
    ASSERT_EQ(app.AddPrinter("xy"), "");
    ClientScheduler cups;
    ASSERT_EQ(cups.Start(), "");

    RunResult added = cups.Client("lpadmin", {"-p", "Q", "-E", "-v", app.PrinterUri("xy"), "-m", "everywhere"});
    ASSERT_EQ(added.status, 0) << added.err << cups.Log();

    TempDir work;
    std::string pdf = MakeTestPdf(work.path(), "letter.pdf", 3);
    RunResult printed = cups.Client("lp", {"-d", "Q", "-t", "Driverless", "-n", "2", "-o", "sides=two-sided-long-edge",
                                           "-o", "print-color-mode=monochrome", "-o", "collate=false", pdf});
    ASSERT_EQ(printed.status, 0) << printed.err;

    // Done when the queue is empty again and the job file has its trailer.
    auto deadline = std::chrono::steady_clock::now() + kTimeout;
    std::string job;
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<std::string> outputs = app.Outputs("xy");
        bool queueEmpty = cups.Client("lpstat", {"-o", "Q"}).out.empty();
        if (queueEmpty && outputs.size() == 1) {
            job = ReadFileBytes(outputs.front());
            if (job.find("@PJL EOJ") != std::string::npos) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(job.find("@PJL EOJ"), std::string::npos) << cups.Log() << app.Log();
    RunResult info = JobInfo(app.Outputs("xy").front());
    EXPECT_EQ(info.status, 0) << info.out << info.err;
    for (const char* line : {"PJL: @PJL SET DUPLEX=ON\n", "PJL: @PJL SET RENDERMODE=GRAYSCALE\n", "Total: 8 pages"}) {
        EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
    }
    // Three pages, two uncollated two-sided copies: whole sheets 1,2,1,2,
    // then 3 with a white back side, twice.
    Job parsed = ParseJob(job);
    ASSERT_EQ(parsed.pages.size(), 8u);
    for (const DecodedPage& page : parsed.pages) {
        EXPECT_EQ(page.width, 1240u);
        EXPECT_EQ(page.height, 1754u);
        EXPECT_EQ(page.bitsPerPixel, 8u);
    }

    // A landscape photo through the same queue is turned onto the portrait
    // page and fitted into its printable area (the page less 25 pixels a
    // side): its red top-left corner at the bottom left.
    for (const std::string& file : app.Outputs("xy")) fs::remove(file);
    MakeImage(work / "photo.jpg", "jpeg", 400, 200, kLandscapePhoto);
    // In colour, asked for by the queue's own option: CUPS 2.4.10 (Debian
    // 13) makes the driverless queue's ColorModel default Gray for a printer
    // whose print-color-mode-default is auto, and its IPP backend then sends
    // monochrome even for a job with print-color-mode=color.
    RunResult sent = cups.Client("lp", {"-d", "Q", "-t", "Photo", "-o", "ColorModel=RGB", work / "photo.jpg"});
    ASSERT_EQ(sent.status, 0) << sent.err;
    std::string photoJob;
    ASSERT_TRUE(WaitUntil([&] {
        std::vector<std::string> outputs = app.Outputs("xy");
        if (outputs.size() != 1 || !cups.Client("lpstat", {"-o", "Q"}).out.empty()) return false;
        photoJob = ReadFileBytes(outputs.front());
        return photoJob.find("@PJL EOJ") != std::string::npos;
    })) << cups.Log() << app.Log();
    std::vector<DecodedPage> pages = ParseJob(photoJob).pages;
    ASSERT_EQ(pages.size(), 1u);
    const Content content = ContentOf(pages.front());
    EXPECT_NEAR(content.top, 25, 3);
    EXPECT_NEAR(content.bottom, 1754 - 25 - 1, 3);
    EXPECT_NEAR(content.right - content.left + 1, (content.bottom - content.top + 1) / 2, 3);
    EXPECT_TRUE(content.redX >= 0 && content.redX < (content.left + content.right) / 2 &&
                content.redY > (content.top + content.bottom) / 2)
        << "red at " << content.redX << "," << content.redY << "\n"
        << photoJob.substr(0, photoJob.find("@PJL ENTER LANGUAGE"));
}

}  // namespace
