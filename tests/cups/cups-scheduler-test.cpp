// A real CUPS scheduler on a private configuration prints through the
// queue's PPD and zxfilter-cups to a file device, and cancels a job.
//
// cupsd runs filters as the unprivileged user "lp" (it refuses root), so
// everything the job needs (filters, zxfilter, model data) is copied into a
// private tree that user can read. The tree lives directly under /tmp to
// keep the scheduler's socket path short.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "cups-filter.h"
#include "cups-test-support.h"

namespace fs = std::filesystem;

namespace {

constexpr int kDpi = 150;
constexpr auto kJobTimeout = std::chrono::seconds(60);

std::string FindTool(const std::string& name) {
    std::string path = FindProgram(name);
    for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/"}) {
        if (path.empty() && ::access((dir + name).c_str(), X_OK) == 0) path = dir + name;
    }
    return path;
}

// The scheduler with its private tree; stopped and removed on every path
// the test controls, and stopped by the kernel should the test die.
class Scheduler {
public:
    bool Start(std::string& error) {
        char pattern[] = "/tmp/zxcups-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            error = "mkdtemp failed";
            return false;
        }
        root_ = pattern;
        ::chmod(root_.c_str(), 0755);
        for (const char* sub : {"etc/ppd", "spool/tmp", "cache", "state", "log", "lib/filter", "bin", "data"}) {
            fs::create_directories(root_ + "/" + sub);
        }
        // The system's CUPS programs, and ours beside its filters.
        for (const auto& entry : fs::directory_iterator("/usr/lib/cups")) {
            if (entry.path().filename() != "filter") {
                fs::create_symlink(entry.path(), root_ + "/lib/" + entry.path().filename().string());
            }
        }
        for (const auto& entry : fs::directory_iterator("/usr/lib/cups/filter")) {
            fs::create_symlink(entry.path(), root_ + "/lib/filter/" + entry.path().filename().string());
        }
        fs::copy_file(ZXCUPS_PATH, root_ + "/lib/filter/zxfilter-cups");
        fs::copy_file(FilterPath(), root_ + "/bin/zxfilter");
        CopyModelData(root_ + "/data");
        for (const auto& entry : fs::recursive_directory_iterator(root_)) {
            if (entry.is_symlink()) continue;
            fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644), fs::perm_options::replace);
        }
        fs::permissions(root_ + "/lib/filter/zxfilter-cups", fs::perms(0755), fs::perm_options::replace);
        fs::permissions(root_ + "/bin/zxfilter", fs::perms(0755), fs::perm_options::replace);

        WriteFileBytes(root_ + "/etc/cupsd.conf",
                       "LogLevel debug\nListen " + Socket() +
                           "\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                           "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                           "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
        WriteFileBytes(root_ + "/etc/cups-files.conf",
                       "ServerRoot " + root_ + "/etc\nRequestRoot " + root_ + "/spool\nTempDir " + TempDirPath() +
                           "\nCacheDir " + root_ + "/cache\nStateDir " + root_ + "/state\nServerBin " + root_ +
                           "/lib\nErrorLog " + root_ + "/log/error_log\nAccessLog " + root_ +
                           "/log/access_log\nPageLog " + root_ + "/log/page_log\nFileDevice Yes\nSystemGroup root\n"
                           "SetEnv ZXDATADIR " + root_ + "/data\nSetEnv ZXCUPS_ZXFILTER " + root_ +
                           "/bin/zxfilter\nSetEnv ZXCUPS_DPI " + std::to_string(kDpi) + "\n");

        std::string cupsd = FindTool("cupsd");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::execl(cupsd.c_str(), "cupsd", "-f", "-c", (root_ + "/etc/cupsd.conf").c_str(), "-s",
                    (root_ + "/etc/cups-files.conf").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid_ < 0) {
            error = "fork failed";
            return false;
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (Client("lpstat", {"-r"}).out.find("scheduler is running") != std::string::npos) return true;
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                error = "cupsd ended at start: " + Log();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        error = "cupsd did not answer: " + Log();
        return false;
    }

    ~Scheduler() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (::waitpid(pid_, &status, WNOHANG) == 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
        }
        if (!root_.empty()) {
            std::error_code ignored;
            fs::remove_all(root_, ignored);
        }
    }

    std::string Socket() const { return root_ + "/cups.sock"; }
    std::string TempDirPath() const { return root_ + "/spool/tmp"; }
    std::string Path(const std::string& name) const { return root_ + "/" + name; }
    std::string Log() const {
        std::error_code ignored;
        return fs::exists(root_ + "/log/error_log", ignored) ? ReadFileBytes(root_ + "/log/error_log") : "";
    }

    // Runs a CUPS client program against this scheduler.
    RunResult Client(const std::string& program, std::vector<std::string> args) const {
        args.insert(args.begin(), {"-h", Socket()});
        return RunProgram(FindTool(program), args);
    }

    // Adds a queue that writes its jobs to the file `device`.
    void AddQueue(const std::string& name, const std::string& device) const {
        int fd = ::open(device.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
        RunResult result = Client("lpadmin", {"-p", name, "-E", "-v", "file://" + device, "-P", ZX_PPD_PATH});
        ASSERT_EQ(result.status, 0) << result.err;
    }

    // Submits `file` and returns the job id ("queue-n").
    std::string Print(const std::string& queue, const std::string& title, const std::string& file,
                      const std::vector<std::string>& options) const {
        std::vector<std::string> args = {"-d", queue, "-t", title};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(file);
        RunResult result = Client("lp", args);
        EXPECT_EQ(result.status, 0) << result.err;
        const std::string prefix = "request id is ";
        std::size_t at = result.out.find(prefix);
        if (at == std::string::npos) return {};
        at += prefix.size();
        return result.out.substr(at, result.out.find(' ', at) - at);
    }

    // Waits (bounded) until job `id` is among the completed jobs.
    bool WaitCompleted(const std::string& id) const {
        auto deadline = std::chrono::steady_clock::now() + kJobTimeout;
        while (std::chrono::steady_clock::now() < deadline) {
            std::string out = Client("lpstat", {"-W", "completed", "-o"}).out;
            if (out.find(id + " ") != std::string::npos) return true;
            if (Log().find("Job stopped due to filter errors") != std::string::npos) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

private:
    std::string root_;
    pid_t pid_ = -1;
};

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
    // Page files zxfilter left in /tmp as the filter user.
    static std::vector<std::string> PageFilesOfLp() {
        std::vector<std::string> names;
        struct passwd* lp = ::getpwnam("lp");
        if (lp == nullptr) return names;
        for (const auto& entry : fs::directory_iterator("/tmp")) {
            struct stat info {};
            std::string name = entry.path().filename();
            if (name.starts_with("ec_tmppage_") && ::lstat(entry.path().c_str(), &info) == 0 &&
                info.st_uid == lp->pw_uid) {
                names.push_back(name);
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

TEST_F(SchedulerTest, CancelledJobEndsWellFormedAndLeavesNoFiles) {
    scheduler.AddQueue("slow", scheduler.Path("slow.prn"));
    if (HasFatalFailure()) return;
    constexpr int kPages = 300;
    MakePdf(ManyPageDocument(kPages), scheduler.Path("long.pdf"));
    std::string id = scheduler.Print("slow", "Long job", scheduler.Path("long.pdf"), {});
    ASSERT_FALSE(id.empty());

    // Cancel once the first pages have reached the device.
    auto deadline = std::chrono::steady_clock::now() + kJobTimeout;
    while (fs::file_size(scheduler.Path("slow.prn")) < 20000 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(fs::file_size(scheduler.Path("slow.prn")), 20000u);
    RunResult cancel = scheduler.Client("cancel", {id});
    ASSERT_EQ(cancel.status, 0) << cancel.err;
    ASSERT_TRUE(scheduler.WaitCompleted(id));

    // The filters finish after the job is marked cancelled: wait (bounded)
    // for the job end to be written and the files to go.
    std::string out;
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        out = ReadFileBytes(scheduler.Path("slow.prn"));
    } while ((!out.ends_with(TrailerFor("Long job")) || !TempFiles().empty()) &&
             std::chrono::steady_clock::now() < deadline);
    EXPECT_TRUE(out.starts_with("\033%-12345X@PJL \n"));
    EXPECT_NE(out.find("@PJL ENTER LANGUAGE=PWGRASTER\nRaS2"), std::string::npos);
    EXPECT_TRUE(out.ends_with(TrailerFor("Long job"))) << out.size() << " bytes";
    std::size_t pages = 0;
    for (std::size_t at = out.find("PwgRaster"); at != std::string::npos; at = out.find("PwgRaster", at + 1)) ++pages;
    EXPECT_GE(pages, 1u);
    EXPECT_LT(pages, static_cast<std::size_t>(kPages)) << "the job was not cancelled mid-way";
    EXPECT_EQ(TempFiles(), std::vector<std::string>{});
    EXPECT_EQ(PageFilesOfLp(), std::vector<std::string>{});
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

}  // namespace
