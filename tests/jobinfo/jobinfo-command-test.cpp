// The inspector's command line, unreadable input and unwritable previews:
// exit status 2 with a clear message.
#include <gtest/gtest.h>

#include <filesystem>

#include "jobinfo-fixture.h"

namespace {

// Follows the error message on standard error after bad usage, but goes to standard output, alone,
// for --help.
const std::string kUsage = "usage: zxjobinfo [-o PREFIX [-p PAGES] [-s WIDTH]] [-b long|short] [FILE | -]\n";

TEST(JobInfoCommand, BadUsageGivesStatus2) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Values may be joined to their option, as in "-ob" or "-p1", and still count as a second use.
    // An empty PREFIX is treated like a missing one. The job files named here do not exist, so the
    // expected messages also show that the command line is judged before any file is opened.
    const Case cases[] = {
        {{"-x"}, "unknown option -x"},
        {{"-o"}, "option -o needs a PREFIX"},
        {{"-o", ""}, "option -o needs a PREFIX"},
        {{"-o", "a", "-ob"}, "option -o given twice"},
        {{"a.job", "b.job"}, "more than one job file"},
        {{"-p", "1-3"}, "option -p needs -o PREFIX"},
        {{"-s", "100", "x.job"}, "option -s needs -o PREFIX"},
        {{"-o", "a", "-p"}, "option -p needs PAGES"},
        {{"-o", "a", "-p", "3-1"}, "bad page selection \"3-1\": the range 3-1 runs backwards"},
        {{"-o", "a", "-p", "1,x"}, "bad page selection \"1,x\" (pages are numbers from 1, as in 1-3,7,10-)"},
        {{"-o", "a", "-p1", "-p2"}, "option -p given twice"},
        {{"-o", "a", "-s", "0"}, "bad preview width \"0\" (pixels, 1 to 1000000)"},
        {{"-o", "a", "-s", "12px"}, "bad preview width \"12px\" (pixels, 1 to 1000000)"},
        {{"-o", "a", "-s"}, "option -s needs a WIDTH"},
        {{"-b", "sideways"}, "bad binding \"sideways\" (long or short)"},
    };
    for (const Case& c : cases) {
        RunResult run = RunProgram(JobInfoPath(), c.args);
        EXPECT_EQ(run.err, "zxjobinfo: " + c.error + "\n" + kUsage);
        // No report may begin before the whole command line has been accepted.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.status, 2);
    }
    RunResult help = RunProgram(JobInfoPath(), {"--help"});
    EXPECT_EQ(help.out, kUsage);
    EXPECT_EQ(help.status, 0);
}

TEST(JobInfoCommand, UnreadableInputGivesStatus2) {
    TempDir dir;
    RunResult missing = RunProgram(JobInfoPath(), {dir / "none.job"});
    // The / of TempDir binds tighter than +, so the path is joined before the message is put
    // together.
    EXPECT_EQ(missing.err, "zxjobinfo: cannot open " + dir / "none.job" + ": No such file or directory\n");
    EXPECT_EQ(missing.status, 2);

    // A directory can be opened for reading on Linux and only the read fails, hence "cannot read"
    // here against "cannot open" above. The "--" ends the options, so what follows is taken as a
    // file.
    RunResult directory = RunProgram(JobInfoPath(), {"--", dir.path()});
    EXPECT_EQ(directory.err, "zxjobinfo: cannot read " + dir.path() + ": Is a directory\n");
    EXPECT_EQ(directory.status, 2);

    WriteFileBytes(dir / "secret.job", "x");
    // Leaves the owner write permission only, so that nobody may read the file except a process
    // that overrides the mode bits, as root does.
    std::filesystem::permissions(dir / "secret.job", std::filesystem::perms::owner_write);
    RunOptions options;
    // Root would read the file in spite of its mode, so the inspector runs under an unprivileged
    // user and group, without supplementary groups. Switching ids itself needs privilege, so this
    // step relies on the tests running as root.
    RunResult denied = RunProgram("/usr/bin/setpriv",
                                  {"--reuid=65534", "--regid=65534", "--clear-groups", JobInfoPath(),
                                   dir / "secret.job"},
                                  options);
    EXPECT_EQ(denied.err, "zxjobinfo: cannot open " + dir / "secret.job" + ": Permission denied\n");
    EXPECT_EQ(denied.status, 2);
}

TEST(JobInfoCommand, ReportThatCannotBeWrittenGivesStatus2) {
    // Whole and cancelled jobs alike are reported to their end: a report
    // that could not be written is then the error.
    RgbPage white{6, 4, std::vector<uint8_t>(72, 255)};
    JobMaker maker;
    // The cancelled job would give status 1 and a message about its padding if its report could be
    // written. Here the write error replaces both.
    for (const std::string& job : {maker.Make({white}, ""), maker.MakeCancelled({white, white}, 2, "")}) {
        // Writing to /dev/full fails with "No space left on device". The shell takes the argument
        // after the script as $0, and exec puts the inspector in the shell's place, so the status
        // seen is its own.
        RunResult run = RunProgram("/bin/sh", {"-c", "exec \"$0\" >/dev/full", JobInfoPath()}, WithInput(job));
        EXPECT_EQ(run.err, "zxjobinfo: cannot write the report: No space left on device\n");
        EXPECT_EQ(run.status, 2);
    }
}

TEST(JobInfoCommand, PreviewThatCannotBeWrittenGivesStatus2) {
    RgbPage white{6, 4, std::vector<uint8_t>(72, 255)};
    JobMaker maker;
    std::string job = maker.Make({white, white}, "");

    // The directory "missing" is never created, and the inspector must not create it. The error
    // names the first page's file, and the second page is not tried.
    std::string prefix = maker.dir() / "missing/p";
    RunResult run = RunProgram(JobInfoPath(), {"-o", prefix}, WithInput(job));
    EXPECT_EQ(run.err, "zxjobinfo: cannot write " + prefix + "-001.png: No such file or directory\n");
    EXPECT_EQ(run.status, 2);

    // A forged page far too large for a preview is refused before any pixel
    // memory is taken; the report alone does not need it.
    std::size_t page = job.find("RaS2") + 4;
    // Width, height and bytes per line, at their offsets in the page header. They have to agree
    // with each other: 3 x 0x55555555 is 0xffffffff, so the header passes as a consistent 24-bit
    // page and it is the preview's size limit that refuses it.
    for (auto [offset, value] : {std::pair{372u, 0x55555555u}, {376u, 0xffffffffu}, {392u, 0xffffffffu}}) {
        // Header numbers are stored with the highest byte first, so the shifts run 24, 16, 8, 0.
        for (int i = 0; i < 4; ++i) job[page + offset + i] = static_cast<char>(value >> (24 - 8 * i));
    }
    run = RunProgram(JobInfoPath(), {"-o", maker.dir() / "big"}, WithInput(job));
    EXPECT_EQ(run.err, "zxjobinfo: cannot write " + maker.dir() / "big" +
                           "-001.png: the page is too large for a PNG preview (1431655765x4294967295 pixels)\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_FALSE(std::filesystem::exists(maker.dir() / "big-001.png"));

    // The disk fills up in the middle of a preview: the partial file goes.
    std::string big = maker.Make({RgbPage::Mixed(300, 280, 1)}, "");
    // The limit makes a write past 20000 bytes fail, which needs a PNG larger than that; the page
    // has 300 x 280 x 3 = 252000 raw bytes. Passing the limit also raises SIGXFSZ, which by
    // default ends a process, so status 2 shows that the inspector outlives it.
    RunResult full = RunProgram("/usr/bin/prlimit", {"--fsize=20000", "--", JobInfoPath(), "-o",
                                                     maker.dir() / "full"},
                                WithInput(big));
    EXPECT_EQ(full.status, 2);
    // Checks only how the message starts, since the reason given by the system is not that of a
    // full disk.
    EXPECT_EQ(full.err.rfind("zxjobinfo: cannot write " + maker.dir() / "full-001.png: ", 0), 0u) << full.err;
    EXPECT_FALSE(std::filesystem::exists(maker.dir() / "full-001.png"));
}

}  // namespace
