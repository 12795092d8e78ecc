// What the server keeps in its own directories is its user's alone, run as
// the packaged unit runs it (umask 0027, in the group that owns printer
// devices): the spool directory, also one that was there open to all, its
// temporary directory, the state file's directory, the state file and a
// held job's files. A directory it was given that is not its own (the file
// devices' directory) keeps its mode.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "cups-test-support.h"
#include "printer-app-fixture.h"
#include "test-documents.h"

namespace fs = std::filesystem;

namespace {

// The mode bits of `path` (not following a link), or -1.
int ModeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

// The unit's umask for the test's process (and the server it starts),
// restored after.
class UnitUmask {
public:
    UnitUmask() : saved_(::umask(0027)) {}
    ~UnitUmask() { ::umask(saved_); }
    UnitUmask(const UnitUmask&) = delete;
    UnitUmask& operator=(const UnitUmask&) = delete;

private:
    mode_t saved_;
};

TEST(PrinterAppModes, TheSpoolAndStateAreTheServersUserAlone) {
    if (GhostscriptPath().empty() || FindTool("ipptool").empty()) {
        GTEST_SKIP() << "Ghostscript or ipptool is not installed";
    }
    UnitUmask umask;
    TempDir work;
    PrinterApp app;
    // The spool directory is there, open to all; the state directory is
    // there, open to the group (the unit's StateDirectoryMode was 0750);
    // the temporary directory inside the spool is not.
    const std::string spool = work / "zxprinter", temp = spool + "/tmp", stateDir = work / "state/zxprinter";
    fs::create_directories(stateDir);
    fs::create_directories(spool);
    ASSERT_EQ(::chmod(spool.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(stateDir.c_str(), 0750), 0);
    const std::string devices = app.Path("out");
    ASSERT_EQ(::chmod(devices.c_str(), 0750), 0);
    app.serverOptions = {"spool-directory=" + spool, "state-file=" + stateDir + "/zxprinter.state"};
    app.serverEnv["TMPDIR"] = temp;
    ASSERT_EQ(app.Start(), "");
    ASSERT_EQ(app.AddPrinter("xy"), "");
    const std::string pdf = MakeTestPdf(work.path(), "one.pdf", 1);
    const int held = app.Submit("xy", pdf, "application/pdf", "Secret plans", {{"keyword", "job-hold-until", "indefinite"}});
    ASSERT_GT(held, 0);
    const std::string state = stateDir + "/zxprinter.state";
    ASSERT_TRUE(WaitUntil([&] { return ModeOf(state) != -1 && ReadFileBytes(state).find("Job ") != std::string::npos; }))
        << app.Log();

    EXPECT_EQ(ModeOf(spool), 0700);
    EXPECT_EQ(ModeOf(temp), 0700);
    EXPECT_EQ(ModeOf(stateDir), 0700);
    EXPECT_EQ(ModeOf(state), 0600);
    // The held job's document and attributes, and whatever else is there.
    char jobMark[16];
    std::snprintf(jobMark, sizeof jobMark, "j%09d-", held);
    int jobFiles = 0;
    for (const std::string& dir : {spool, temp, stateDir}) {
        std::error_code missing;
        for (const auto& entry : fs::directory_iterator(dir, missing)) {
            const std::string path = entry.path();
            if (entry.is_directory()) continue;
            jobFiles += entry.path().filename().string().find(jobMark) != std::string::npos;
            EXPECT_EQ(ModeOf(path) & 077, 0) << path << " is mode " << std::oct << ModeOf(path);
        }
    }
    EXPECT_GE(jobFiles, 1) << "no file of the held job";
    // Not the server's own: as it was.
    EXPECT_EQ(ModeOf(devices), 0750);
}

}  // namespace
