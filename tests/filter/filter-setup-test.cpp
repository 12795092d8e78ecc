// End-to-end tests of what happens before the job starts: the command line,
// the rc file and the paper tables. None of these failures writes a byte to
// standard output.
#include <algorithm>
#include <filesystem>

#include "filter-fixture.h"

namespace {

// One row per command line. Status 2 goes with a line that is rejected, status 1 with a file that
// cannot be opened; `err` is compared whole, newline included.
struct CommandCase {
    const char* name;
    // Placeholders are needed because the temporary paths are known only once the test runs.
    std::vector<std::string> args;  // "@pi", "@rc" and "@in" stand for the fixture's files
    int status;
    std::string err;
};

TEST_F(FilterTest, CommandLineErrors) {
    std::string input = dir / "in.ppm";
    // The input is a real page, so a case that uses "@in" can fail only because of its other
    // arguments.
    WriteFileBytes(input, Page::Pattern(width, height, 1).Ppm());
    const CommandCase cases[] = {
        {"no arguments", {}, 2, "Error: invalid option !!\n"},
        {"rc alone", {"-rc", "@rc", "@in"}, 2, "Error: invalid option !!\n"},
        {"pi last", {"-rc", "@rc", "-pi"}, 2, "Error: invalid option !!\n"},
        {"pi unset by a later pi", {"-pi", "@pi", "-rc", "@rc", "-pi"}, 2, "Error: invalid option !!\n"},
        {"two inputs", {"-pi", "@pi", "@in", "-rc", "@rc", "second.ppm"}, 2,
         "Error: second.ppm :invalid option !!\n"},
        {"missing input", {"-pi", "@pi", "-rc", "@rc", "/nonexistent/in.ppm"}, 1,
         "Error: /nonexistent/in.ppm :cannot open file !!\n"},
    };
    for (const CommandCase& c : cases) {
        std::vector<std::string> args;
        for (const std::string& arg : c.args) {
            // The whole argument must equal the placeholder. Anything else, such as "-pi" or
            // "second.ppm", is passed on unchanged.
            args.push_back(arg == "@pi" ? paperInfoPath : arg == "@rc" ? rcPath : arg == "@in" ? input : arg);
        }
        RunResult run = RunProgram(FilterPath(), args, Options());
        // EXPECT, not ASSERT: a failing case is reported under its name and the remaining ones
        // still run.
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
    }
}

// The first "-pi" names a path that does not exist, so status 0 shows that the second replaced it
// before anything was opened. The input path stands between options, which shows that its position
// is free.
TEST_F(FilterTest, LaterOptionWinsAndInputFileIsRead) {
    std::string input = dir / "in.ppm";
    Page page = Page::Pattern(width, height, 2);
    WriteFileBytes(input, page.Ppm());
    RunResult run = RunProgram(FilterPath(), {"-pi", "/nonexistent", input, "-pi", paperInfoPath, "-rc", rcPath},
                               Options());
    EXPECT_EQ(run.status, 0);
    Job job = ParseJob(run.out);
    // ASSERT, because the next line indexes pages[0].
    ASSERT_EQ(job.pages.size(), 1u);
    EXPECT_EQ(job.pages[0].pixels, page.rgb);
}

// One row holds the contents of all four setup files, normally with a single one damaged. Statuses
// 5, 6 and 7 come with a message; 13 and 14 end with nothing on standard error.
struct SetupCase {
    const char* name;
    std::string rc;            // whole rc file
    std::string paperInfo;     // whole paper info file; empty string means "leave as is"
    std::string imagingArea;   // "-" removes the file
    std::string dimension;
    int status;
    std::string err;
};

// Most rc files here give no PageSize, and the messages then name A4. Letter fails with status 7
// although paper info has it, because neither geometry file does.
TEST_F(FilterTest, SettingsAndPaperErrors) {
    // Valid baselines that a case swaps out one at a time. Fields of the two geometry files are
    // separated by tabs; the second number of an imaging area is its top.
    const std::string area = "A4:\t12\t830\t583\t830\n";
    const std::string dim = "A4:\t595\t842\n";
    // The first line is a title of four words and never matches a paper. Records follow as name
    // with colon, width, height; a malformed one before A4 is enough for status 6.
    const std::string info = "a b c d\nA4: 6 4\n";
    // The range cases use values that would look valid once cut to a narrower type: 70000 becomes
    // 4464 in 16 bits, -32769 becomes 32767, and 4294967296 becomes 0 in 32 bits. In the distance
    // case both numbers fit 16 bits, but 32767 - (-32768) = 65535 does not.
    const SetupCase cases[] = {
        {"setting before header", "PageSize=A4\n[m1]\n", info, area, dim, 5,
         "Error: invalid printer name at rc-file !!\n"},
        {"printer name leaves the data root", "[..]\n", info, area, dim, 5,
         "Error: invalid printer name at rc-file !!\n"},
        {"printer name with a slash", "[a/b]\n", info, area, dim, 5,
         "Error: invalid printer name at rc-file !!\n"},
        {"empty paper info", "[m1]\n", "\n", area, dim, 6, "Error: A4 :invalid format found in paperinf !!\n"},
        {"only the first record", "[m1]\n", "a b c d\n", area, dim, 7,
         "Error: A4: paper info not found in paperinf !!\n"},
        {"record with one number", "[m1]\n", "a b c d\nLetter: 5\nA4: 6 4\n", area, dim, 6,
         "Error: A4 :invalid format found in paperinf !!\n"},
        {"key needs its colon", "[m1]\n", "a b c d\nA4 6 4\nA4L: 6 4\n", area, dim, 7,
         "Error: A4: paper info not found in paperinf !!\n"},
        {"width beyond 16 bits", "[m1]\n", "a b c d\nA4: 40000 4\n", area, dim, 6,
         "Error: A4 :invalid format found in paperinf !!\n"},
        {"width that wraps to a positive 16-bit size", "[m1]\n", "a b c d\nA4: 70000 4\n", area, dim, 6,
         "Error: A4 :invalid format found in paperinf !!\n"},
        {"height beyond 64 bits", "[m1]\n", "a b c d\nA4: 6 99999999999999999999999\n", area, dim, 6,
         "Error: A4 :invalid format found in paperinf !!\n"},
        {"negative height", "[m1]\n", "a b c d\nA4: 6 -4\n", area, dim, 6,
         "Error: A4 :invalid format found in paperinf !!\n"},
        {"zero width", "[m1]\n", "a b c d\nA4: 0 4\n", area, dim, 6,
         "Error: A4 :invalid format found in paperinf !!\n"},
        {"zero height", "[m1]\n", "a b c d\nA4: 6 0\n", area, dim, 6,
         "Error: A4 :invalid format found in paperinf !!\n"},
        {"letter found nowhere", "[m1]\nPageSize=Letter\n", "a b c d\nLetter: 6 4\n", area, dim, 7,
         "Error: Letter: paper info not found in paperinf !!\n"},
        {"imaging area line short", "[m1]\n", info, "A4:\t12\t830\t583\n", dim, 13, ""},
        {"paper dimension line short", "[m1]\n", info, area, "A4:\t595\n", 14, ""},
        {"imaging area left beyond 16 bits", "[m1]\n", info, "A4:\t70000\t830\t583\t830\n", dim, 13, ""},
        {"imaging area top beyond 32 bits", "[m1]\n", info, "A4:\t12\t4294967296\t583\t830\n", dim, 13,
         ""},
        {"imaging area top leaves no 16-bit distance", "[m1]\n", info, "A4:\t12\t-32768\t583\t830\n",
         "A4:\t595\t32767\n", 13, ""},
        {"paper width beyond 16 bits", "[m1]\n", info, area, "A4:\t65536\t842\n", 14, ""},
        {"paper height below 16 bits", "[m1]\n", info, area, "A4:\t595\t-32769\n", 14, ""},
    };
    for (const SetupCase& c : cases) {
        // All four files are rewritten on every pass, since the fixture is set up once for the
        // whole test and the previous case's damage would otherwise remain.
        WriteFileBytes(rcPath, c.rc);
        WriteFileBytes(paperInfoPath, c.paperInfo);
        WriteFileBytes(dir / "m1/bin/inf/ImagingArea", c.imagingArea);
        WriteFileBytes(dir / "m1/bin/inf/PaperDimension", c.dimension);
        // The page is 6 x 4, the size in the valid A4 record, so it gives no reason of its own to
        // fail.
        RunResult run = Run(Page::Pattern(6, 4, 3).Ppm());
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
    }
}

TEST_F(FilterTest, MissingFilesAreNamed) {
    std::filesystem::remove(dir / "m1/bin/inf/ImagingArea");
    // Empty input is enough: the missing file ends the run with status 1 whatever the page holds.
    RunResult run = Run("");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Error: " + (dir / "m1/bin/inf/ImagingArea") + " :cannot open file !!\n");

    // ImagingArea is still missing here. That the message now names the rc file shows that it is
    // read first.
    std::filesystem::remove(rcPath);
    run = Run("");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Error: " + rcPath + " :cannot open file !!\n");
    EXPECT_EQ(run.out, "");
}

// The first case has two A4 records in each file, and the first one counts: 595 x 842, not 1 x 1.
// A paper missing from just one file is no error: without an imaging area the size still arrives,
// without a dimension it is 0 x 0.
TEST_F(FilterTest, PaperGeometryReachesThePageHeader) {
    struct GeometryCase {
        std::string area, dim;
        unsigned pageWidth, pageHeight;
    };
    const GeometryCase cases[] = {
        {"A4:\t12\t830\t583\t830\nA4:\t0\t0\t0\t0\n", "A4:\t595\t842\nA4:\t1\t1\n", 595, 842},
        {"Letter:\t1\t2\t3\t4\n", "A4:\t595\t842\n", 595, 842},   // no imaging area for A4
        {"A4:\t12\t830\t583\t830\n", "Letter:\t612\t792\n", 0, 0},  // no dimension for A4
    };
    for (const GeometryCase& c : cases) {
        WriteFileBytes(dir / "m1/bin/inf/ImagingArea", c.area);
        WriteFileBytes(dir / "m1/bin/inf/PaperDimension", c.dim);
        RunResult run = Run(Page::Pattern(width, height, 4).Ppm());
        ASSERT_EQ(run.status, 0) << run.err;
        Job job = ParseJob(run.out);
        ASSERT_EQ(job.pages.size(), 1u);
        EXPECT_EQ(job.pages[0].pageWidth, c.pageWidth);
        EXPECT_EQ(job.pages[0].pageHeight, c.pageHeight);
    }
}

// A 105 MB page (5000 x 7000) under a 64 MB address-space limit.
class FilterMemoryLimitTest : public FilterTest {
protected:
    // The base fixture goes first, since it prepares the files that WritePaperInfo then changes. A
    // skip leaves SetUp at once, and the test body does not run.
    void SetUp() override {
        FilterTest::SetUp();
#ifdef ZX_SANITIZED_BUILD
        GTEST_SKIP() << "the sanitizer runtime needs more address space than the limit allows";
#endif
        // Must agree with the size in the header that RunLimited sends.
        WritePaperInfo(5000, 7000);
    }

    // One page whose first 1000 pixel bytes are given; the rest reads as zero.
    RunResult RunLimited() {
        RunOptions options = Options();
        // The input stops after 1000 of 105000000 pixel bytes, so the test itself need not build
        // the page.
        options.input = "P6\n5000 7000\n255\n" + std::string(1000, '\x10');
        // prlimit sets the limit and then becomes the filter by exec, so run.pid is the filter's
        // own process id. 67108864 is 64 * 1024 * 1024, and "--" keeps the filter's options away
        // from prlimit.
        return RunProgram("/usr/bin/prlimit", {"--as=67108864", "--", FilterPath(), "-pi", paperInfoPath, "-rc",
                                               rcPath},
                          options);
    }

    static void ExpectTheShortPage(const DecodedPage& page) {
        // Guards the iterator arithmetic below. A failure leaves this helper only; the calling
        // test goes on.
        ASSERT_EQ(page.pixels.size(), std::size_t{5000} * 7000 * 3);
        EXPECT_EQ(std::count(page.pixels.begin(), page.pixels.begin() + 1000, 0x10), 1000);
        EXPECT_EQ(std::count(page.pixels.begin() + 1000, page.pixels.end(), 0), 105000000 - 1000);
    }
};

TEST_F(FilterMemoryLimitTest, PagesLargerThanTheMemoryLimitPrint) {
    // The rows go through in bands: the page never has to fit in memory.
    RunResult run = RunLimited();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "INFO: The printer is ready to print.\n");
    Job job = ParseJob(run.out);
    ASSERT_EQ(job.pages.size(), 1u);
    ExpectTheShortPage(job.pages[0]);
    // Checked by process id, so files of other runs do not matter.
    EXPECT_FALSE(PageFilesLeft(run.pid));
}

TEST_F(FilterMemoryLimitTest, ATurnedSideBeyondTheLimitEndsTheJobCleanly) {
    // A turned back side is encoded from its last row up and must be held
    // whole: here the white side that completes the first copy's sheet.
    // The front is sent, the job ends, nothing is left behind.
    WriteRc("ZXDuplex=DuplexNoTumble\nCopies=2\nCollate=OFF\n");
    // Status 0 is expected even though memory ran out: the job is closed in an orderly way and the
    // loss shows only in the error line and the page count.
    RunResult run = RunLimited();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "ERROR: Insufficient memory!\nINFO: The printer is ready to print.\n");
    Job job = ParseJob(run.out);
    ASSERT_EQ(job.pages.size(), 1u);
    ExpectTheShortPage(job.pages[0]);
    EXPECT_FALSE(PageFilesLeft(run.pid));
    EXPECT_TRUE(TmpFiles().empty());
}

TEST_F(FilterTest, NumbersOfOtherRecordsAreNotChecked) {
    // Only the matching record's sizes are stored; another one may hold any
    // integer.
    WriteFileBytes(paperInfoPath, "a b c d\nLetter: 99999999999999999999 0\nA4: 6 4\n");
    // 99999999999 does not fit 32 bits and would give status 13 in the A4 record. Likewise the
    // zero Letter height in paper info would give status 6 if it stood under A4.
    WriteFileBytes(dir / "m1/bin/inf/ImagingArea", "Letter:\t1\t99999999999\t0\t0\nA4:\t12\t830\t583\t830\n");
    WriteFileBytes(dir / "m1/bin/inf/PaperDimension", "Letter:\t-99999999999\t0\nA4:\t595\t842\n");
    RunResult run = Run(Page::Pattern(6, 4, 5).Ppm());
    ASSERT_EQ(run.status, 0) << run.err;
    Job job = ParseJob(run.out);
    ASSERT_EQ(job.pages.size(), 1u);
    // The width comes from paper info and the page height from PaperDimension, so both lookups got
    // past the Letter record.
    EXPECT_EQ(job.pages[0].width, 6u);
    EXPECT_EQ(job.pages[0].pageHeight, 842u);
}

}  // namespace
