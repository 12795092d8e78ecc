// End-to-end tests of zxfilter: the job it writes for pages, copies, grey,
// duplex, blank pages, and how it ends.
#include <filesystem>

#include "filter-fixture.h"

namespace {

// Closes standard error in the tests here whose job gets under way, even after an earlier error
// message. Input without any page does not get it.
constexpr const char* kReady = "INFO: The printer is ready to print.\n";

std::string Pages(const std::vector<Page>& pages) {
    std::string ppm;
    for (const Page& page : pages) ppm += page.Ppm();
    return ppm;
}

std::vector<uint8_t> Bytes(const Page& page) { return page.rgb; }

std::size_t Count(const std::string& haystack, const std::string& needle) {
    std::size_t count = 0;
    // Moves on by one byte, not by the needle's length, so overlapping matches count too.
    for (std::size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

// The base case for a colour job. The raster fields follow from the fixture: 6 pixels of 3 bytes
// make 18 bytes per line, and 595 x 842 is the A4 entry that SetUp puts into PaperDimension.
TEST_F(FilterTest, OnePageJobIsHeaderRasterAndTrailer) {
    Page page = Page::Pattern(width, height, 1);
    RunResult run = Run(page.Ppm());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, kReady);
    Job job = ParseJob(run.out);
    EXPECT_EQ(job.header, kDefaultHeader);
    EXPECT_EQ(job.trailer, kPlainTrailer);
    EXPECT_EQ(job.raster.substr(0, 4), "RaS2");
    ASSERT_EQ(job.pages.size(), 1u);
    const DecodedPage& out = job.pages[0];
    EXPECT_EQ(out.width, 6u);
    EXPECT_EQ(out.height, 4u);
    EXPECT_EQ(out.bitsPerPixel, 24u);
    EXPECT_EQ(out.bytesPerLine, 18u);
    EXPECT_EQ(out.colorSpace, 19u);
    EXPECT_EQ(out.pageWidth, 595u);
    EXPECT_EQ(out.pageHeight, 842u);
    EXPECT_EQ(out.xResolution, 600u);
    EXPECT_EQ(out.pixels, Bytes(page));
    EXPECT_FALSE(PageFilesLeft(run.pid));
    EXPECT_TRUE(TmpFiles().empty());
}

TEST_F(FilterTest, PageBodyUsesLineRepeatsAndRuns) {
    // Four white rows of six pixels: one row with repeat byte 3, one run of 6.
    WritePaperInfo(6, 4);
    RunResult run = Run(Page::Solid(6, 4, 255, 255, 255).Ppm());
    Job job = ParseJob(run.out);
    // Sync word, page header and body: 1805 bytes. The exact size proves that nothing follows the
    // single encoded row.
    ASSERT_EQ(job.raster.size(), 4u + 1796u + 5u);
    // Both counts are stored one below their value: 3 stands for four rows, 5 for six pixels, and
    // the three ff bytes are the one pixel they share.
    EXPECT_EQ(job.raster.substr(4 + 1796), std::string("\x03\x05\xff\xff\xff", 5));
}

TEST_F(FilterTest, WidestPageIsEncodedWhole) {
    // The widest row a 16-bit paper info number allows, in colour and grey.
    for (const char* settings : {"", "ZXMonoColor=Mono\n"}) {
        WriteRc(settings);
        WritePaperInfo(32767, 3);
        Page page = Page::Pattern(32767, 3, 20);
        Job job = ParseJob(Run(page.Ppm()).out);
        ASSERT_EQ(job.pages.size(), 1u) << settings;
        EXPECT_EQ(job.pages[0].width, 32767u);
        // An empty settings string means the colour case. A colour row is 32767 x 3 = 98301 bytes
        // long, so neither its pixel count nor its byte count may be cut down on the way through
        // the encoder.
        EXPECT_EQ(job.pages[0].pixels, *settings ? page.Grey() : Bytes(page)) << settings;
    }
}

TEST_F(FilterTest, IdenticalRowsShareOneRowUpTo256) {
    WriteRc("ZXMonoColor=Mono\n");
    // One white grey pixel: a run count of 0, meaning one, then the level. The explicit length is
    // needed because the text starts with a NUL, where a plain C string would end.
    const std::string row = std::string("\x00\xff", 2);
    struct Case {
        int rows;
        std::string body;
    };
    // The repeat byte is the number of rows minus one, so one group covers at most 256 rows. 300
    // rows give ff (256) and 2b (43, for the other 44); 257 rows give ff and then 00 for the
    // single row left.
    const Case cases[] = {
        {300, "\xff" + row + "\x2b" + row},
        {256, "\xff" + row},
        {257, "\xff" + row + std::string(1, '\0') + row},
        {2, "\x01" + row},
    };
    for (const Case& c : cases) {
        WritePaperInfo(1, c.rows);
        Job job = ParseJob(Run(Page::Solid(1, c.rows, 255, 255, 255).Ppm()).out);
        EXPECT_EQ(job.raster.substr(4 + 1796), c.body) << c.rows;
    }
}

TEST_F(FilterTest, UncollatedCopiesRepeatEachPageAndRemoveReplayFiles) {
    WriteRc("Copies=3\nCollate=OFF\n");
    Page one = Page::Pattern(width, height, 1), two = Page::Pattern(width, height, 2);
    RunResult run = Run(Pages({one, two}));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, kReady);
    Job job = ParseJob(run.out);
    EXPECT_EQ(job.header, kDefaultHeader);
    // The sync word opens the raster once for the whole job; further pages and copies do not
    // repeat it.
    EXPECT_EQ(Count(job.raster, "RaS2"), 1u);
    ASSERT_EQ(job.pages.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(job.pages[i].pixels, Bytes(i < 3 ? one : two)) << "page " << i + 1;
    }
    EXPECT_TRUE(TmpFiles().empty());
    EXPECT_FALSE(PageFilesLeft(run.pid));
}

// With uncollated copies on two sides the unit that repeats is the sheet, not the page: p1 to p4
// twice must come out as sheet p1/p2 two times, then sheet p3/p4 two times. Repeating single pages
// would put p1 on both sides of a sheet.
TEST_F(FilterTest, TwoSidedUncollatedCopiesRepeatWholeSheets) {
    const Page p1 = Page::Pattern(width, height, 31), p2 = Page::Pattern(width, height, 32),
               p3 = Page::Pattern(width, height, 33), p4 = Page::Pattern(width, height, 34);
    const Page white = Page::Solid(width, height, 255, 255, 255);
    struct SheetCase {
        const char* rc;
        std::vector<Page> input;
        std::vector<Page> sides;  // as printed: long-edge back sides turned
    };
    // In the skip-blank case that starts with white, p2 moves up to the front and is therefore not
    // turned, and the white side is added behind it. White pages look the same turned, so those
    // sides cannot show whether a turn took place.
    const SheetCase cases[] = {
        {"ZXDuplex=DuplexNoTumble\nCopies=2\nCollate=OFF\n", {p1, p2, p3, p4},
         {p1, p2.Turned(), p1, p2.Turned(), p3, p4.Turned(), p3, p4.Turned()}},
        // A last odd page gets a white back side, so each copy starts on a front.
        {"ZXDuplex=DuplexTumble\nCopies=2\nCollate=OFF\n", {p1, p2, p3}, {p1, p2, p1, p2, p3, white, p3, white}},
        {"ZXDuplex=DuplexNoTumble\nCopies=3\nCollate=OFF\n", {p1}, {p1, white, p1, white, p1, white}},
        // A skipped blank side is replaced by white where a sheet needs it;
        // a sheet that is blank on both sides disappears.
        {"ZXDuplex=DuplexNoTumble\nCopies=2\nCollate=OFF\nZXSkipBlank=ON\n", {p1, white, white, white, p3},
         {p1, white, p1, white, p3, white, p3, white}},
        {"ZXDuplex=DuplexNoTumble\nCopies=2\nCollate=OFF\nZXSkipBlank=ON\n", {white, p2}, {p2, white, p2, white}},
        // Collated or single copies keep the input's order.
        {"ZXDuplex=DuplexNoTumble\nCopies=2\nCollate=ON\n", {p1, p2, p3}, {p1, p2.Turned(), p3}},
        {"ZXDuplex=DuplexNoTumble\nCopies=1\nCollate=OFF\n", {p1, p2, p3}, {p1, p2.Turned(), p3}},
    };
    for (const SheetCase& c : cases) {
        WriteRc(c.rc);
        RunResult run = Run(Pages(c.input));
        EXPECT_EQ(run.status, 0) << c.rc;
        EXPECT_EQ(run.err, kReady) << c.rc;
        Job job = ParseJob(run.out);
        ASSERT_EQ(job.pages.size(), c.sides.size()) << c.rc;
        for (std::size_t i = 0; i < c.sides.size(); ++i) {
            EXPECT_EQ(job.pages[i].pixels, Bytes(c.sides[i])) << c.rc << " side " << i + 1;
        }
        // All cases share one TMPDIR, so checking after each run names the case that left a file.
        EXPECT_TRUE(TmpFiles().empty()) << c.rc;
        EXPECT_FALSE(PageFilesLeft(run.pid)) << c.rc;
    }
}

TEST_F(FilterTest, TwoSidedCopiesInGreyTurnTheBackSides) {
    WriteRc("ZXDuplex=DuplexNoTumble\nCopies=2\nCollate=OFF\nZXMonoColor=Mono\n");
    Page one = Page::Pattern(width, height, 35), two = Page::Pattern(width, height, 36);
    Job job = ParseJob(Run(Pages({one, two})).out);
    ASSERT_EQ(job.pages.size(), 4u);
    for (int copy = 0; copy < 2; ++copy) {
        EXPECT_EQ(job.pages[2 * copy].pixels, one.Grey());
        // Grey works on each pixel alone, so turning before or after the conversion gives the same
        // bytes; only the pixel order is tested here. Odd indexes are the back sides of both
        // copies.
        EXPECT_EQ(job.pages[2 * copy + 1].pixels, two.Turned().Grey());
        EXPECT_EQ(job.pages[2 * copy + 1].colorSpace, 18u);
    }
}

TEST_F(FilterTest, TwoSidedCopiesWithoutAReplayFileEndAfterTheFirstSheet) {
    WriteRc("ZXDuplex=DuplexNoTumble\nCopies=2\nCollate=OFF\n");
    RunOptions options;
    // This directory is never created, so no replay file can be opened there. The value replaces
    // the TMPDIR that Options sets.
    options.env["TMPDIR"] = dir / "missing";
    Page one = Page::Pattern(width, height, 37), two = Page::Pattern(width, height, 38);
    RunResult run = Run(Pages({one, two, Page::Pattern(width, height, 39)}), options);
    EXPECT_EQ(run.status, 0);
    // The message is expected twice, yet the first sheet still prints once with its back side
    // turned, and page 3 is not sent. Standard error is compared whole, so a change of wording in
    // the filter breaks this test.
    EXPECT_EQ(run.err, std::string("ERROR: Unable to create a temporay file\n"
                                   "ERROR: Unable to create a temporay file\n") + kReady);
    Job job = ParseJob(run.out);
    ASSERT_EQ(job.pages.size(), 2u);
    EXPECT_EQ(job.pages[0].pixels, Bytes(one));
    EXPECT_EQ(job.pages[1].pixels, Bytes(two.Turned()));
}

// The one-sided counterpart: the first page prints once instead of three times, the second page is
// dropped, and the filter still ends with status 0.
TEST_F(FilterTest, ReplayFileThatCannotBeCreatedLeavesOneCopy) {
    WriteRc("Copies=3\n");
    RunOptions options;
    options.env["TMPDIR"] = dir / "missing";
    Page one = Page::Pattern(width, height, 21);
    RunResult run = Run(Pages({one, Page::Pattern(width, height, 22)}), options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, std::string("ERROR: Unable to create a temporay file\n") + kReady);
    Job job = ParseJob(run.out);
    ASSERT_EQ(job.pages.size(), 1u);
    EXPECT_EQ(job.pages[0].pixels, Bytes(one));
}

TEST_F(FilterTest, ReplayFileThatCannotBeWrittenLeavesOneCopy) {
    // The raw page (60000 bytes) does not fit under the file-size limit; its
    // encoded form, mostly white, does.
    WritePaperInfo(200, 100);
    WriteRc("Copies=2\n");
    Page page = Page::Solid(200, 100, 255, 255, 255);
    Page marks = Page::Pattern(200, 10, 23);
    // Both pages are 200 pixels wide, so the 6000 copied bytes fill exactly the top ten rows and
    // the other ninety stay white, which keeps the encoded page small.
    std::copy(marks.rgb.begin(), marks.rgb.end(), page.rgb.begin());
    RunOptions options = Options();
    options.input = page.Ppm();
    // Run can only start the filter itself, so the test calls RunProgram with the fixture's
    // Options. A write past this limit raises SIGXFSZ, which kills a process by default; the
    // expected status 0 means that the filter must outlive it and see a failed write instead.
    RunResult run = RunProgram("/usr/bin/prlimit", {"--fsize=20000", "--", FilterPath(), "-pi", paperInfoPath,
                                                    "-rc", rcPath}, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              std::string("ERROR: Writing raster data to temporary file failed,just ONE copy will be printed!\n") +
                  kReady);
    Job job = ParseJob(run.out);
    ASSERT_EQ(job.pages.size(), 1u);
    EXPECT_EQ(job.pages[0].pixels, Bytes(page));
    EXPECT_TRUE(TmpFiles().empty());
}

TEST_F(FilterTest, CollatedOrSingleCopiesPrintEachPageOnce) {
    // Collated copies are not repeated in the output, and a count of 0 is treated like 1: all
    // three settings give the input's pages once, in order.
    for (const char* settings : {"Copies=3\nCollate=ON\n", "Copies=0\n", "Copies=1\n"}) {
        WriteRc(settings);
        Page one = Page::Pattern(width, height, 3), two = Page::Pattern(width, height, 4);
        Job job = ParseJob(Run(Pages({one, two})).out);
        ASSERT_EQ(job.pages.size(), 2u) << settings;
        EXPECT_EQ(job.pages[0].pixels, Bytes(one)) << settings;
        EXPECT_EQ(job.pages[1].pixels, Bytes(two)) << settings;
    }
}

TEST_F(FilterTest, MonoJobIsGreyByTheExactRule) {
    WriteRc("ZXMonoColor=Mono\n");
    Page page = Page::Pattern(width, height, 5);
    // Neutral levels that the rule puts one below their input.
    *page.At(0, 0) = 23, page.At(0, 0)[1] = 23, page.At(0, 0)[2] = 23;
    *page.At(1, 0) = 252, page.At(1, 0)[1] = 252, page.At(1, 0)[2] = 252;
    Job job = ParseJob(Run(page.Ppm()).out);
    ASSERT_EQ(job.pages.size(), 1u);
    EXPECT_EQ(job.pages[0].bitsPerPixel, 8u);
    EXPECT_EQ(job.pages[0].bytesPerLine, 6u);
    EXPECT_EQ(job.pages[0].colorSpace, 18u);
    EXPECT_EQ(job.pages[0].pixels, page.Grey());
    // For 23 the products are 2.53, 13.57 and 6.9; their double sum falls just short of 23 and the
    // cast cuts it to 22. Rounding, or an integer formula, would give 23 and fail here.
    EXPECT_EQ(job.pages[0].pixels[0], 22);
    EXPECT_EQ(job.pages[0].pixels[1], 251);
}

TEST_F(FilterTest, LongEdgeDuplexTurnsEveryPrintedBackSide) {
    WriteRc("ZXDuplex=DuplexNoTumble\nZXSkipBlank=ON\n");
    Page one = Page::Pattern(width, height, 6), blank = Page::Solid(width, height, 255, 255, 255),
         three = Page::Pattern(width, height, 7), four = Page::Pattern(width, height, 8);
    // Front and back are counted over printed sides, not input pages: with the blank gone, page
    // three is side 2 and gets turned, and page four is side 3, a front. Unlike uncollated duplex
    // copies, a single copy gets no white side in place of the skipped one.
    Job job = ParseJob(Run(Pages({one, blank, three, four})).out);
    ASSERT_EQ(job.pages.size(), 3u);
    EXPECT_EQ(job.pages[0].pixels, Bytes(one));
    EXPECT_EQ(job.pages[1].pixels, Bytes(three.Turned()));  // second printed side
    EXPECT_EQ(job.pages[2].pixels, Bytes(four));
    EXPECT_NE(job.header.find("@PJL SET DUPLEX=ON\n"), std::string::npos);
}

TEST_F(FilterTest, ShortEdgeDuplexTurnsNothing) {
    WriteRc("ZXDuplex=DuplexTumble\n");
    Page one = Page::Pattern(width, height, 9), two = Page::Pattern(width, height, 10);
    Job job = ParseJob(Run(Pages({one, two})).out);
    ASSERT_EQ(job.pages.size(), 2u);
    EXPECT_EQ(job.pages[1].pixels, Bytes(two));
}

TEST_F(FilterTest, BlankPagesAreSkippedOnlyWhenAsked) {
    Page white = Page::Solid(width, height, 255, 255, 255);
    Page almost = white;
    // A blank check that stops early, or that allows for near-white, would drop this page.
    almost.rgb.back() = 0xFE;  // only the very last byte differs
    {
        WriteRc("ZXSkipBlank=ON\n");
        RunResult run = Run(Pages({white, almost, white}));
        EXPECT_EQ(run.status, 0);
        Job job = ParseJob(run.out);
        ASSERT_EQ(job.pages.size(), 1u);
        EXPECT_EQ(job.pages[0].pixels, Bytes(almost));
        EXPECT_FALSE(PageFilesLeft(run.pid));
    }
    {
        // A job of white pages alone keeps its header, sync word and trailer.
        RunResult run = Run(Pages({white, white}));
        // The rc file still says ZXSkipBlank=ON from the block above, so these blocks depend on
        // their order. The sync word goes out even though no page follows it.
        EXPECT_EQ(run.out, std::string(kDefaultHeader) + "RaS2" + kPlainTrailer);
    }
    {
        WriteRc("ZXSkipBlank=OFF\n");
        EXPECT_EQ(ParseJob(Run(white.Ppm()).out).pages.size(), 1u);
    }
}

TEST_F(FilterTest, MalformedSecondHeaderEndsTheJobAfterTheFirstPage) {
    WriteRc("Copies=2\n");
    Page one = Page::Pattern(width, height, 11);
    RunResult run = Run(one.Ppm() + "P5\n6 4\n255\n");
    EXPECT_EQ(run.status, 0);
    // P5 is not the expected magic, so the second header is refused. The error must not cost page
    // 1 its second copy or the job its trailer, and the status stays 0.
    EXPECT_EQ(run.err, std::string("Error: error occurred at print phase !!\n") + kReady);
    Job job = ParseJob(run.out);
    ASSERT_EQ(job.pages.size(), 2u);
    EXPECT_EQ(job.pages[1].pixels, Bytes(one));
    EXPECT_EQ(job.trailer, kPlainTrailer);
    EXPECT_TRUE(TmpFiles().empty());
}

TEST_F(FilterTest, InputWithoutPagesWritesNothing) {
    for (const std::string& input : {std::string(), std::string("P6\n6")}) {
        RunResult run = Run(input);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        // Input that ends before a header begins is no print error, while a header that breaks off
        // is. Both end with status 1 and without a single byte of output, not even the PJL header.
        std::string expected = input.empty() ? "" : "Error: error occurred at print phase !!\n";
        EXPECT_EQ(run.err, expected + "ERROR: No pages found!\n");
    }
}

TEST_F(FilterTest, PageCutShortIsFilledWithZeroRows) {
    Page page = Page::Pattern(width, height, 12);
    std::string ppm = page.Ppm();
    RunResult run = Run(ppm.substr(0, ppm.size() - 18 - 5));  // last row and a bit missing
    EXPECT_EQ(run.status, 0);
    Job job = ParseJob(run.out);
    ASSERT_EQ(job.pages.size(), 1u);
    std::vector<uint8_t> expected = Bytes(page);
    // 23 bytes are missing: the whole last row of 18 and the last 5 of the row above. The 13 bytes
    // of that row which did arrive must be kept, so only the missing tail is zero.
    std::fill(expected.end() - 18 - 5, expected.end(), 0);
    EXPECT_EQ(job.pages[0].pixels, expected);
}

TEST_F(FilterTest, HeaderWithoutPixelsSendsNoPage) {
    Page one = Page::Pattern(width, height, 13);
    RunResult run = Run(one.Ppm() + "P6\n6 4\n255\n");
    EXPECT_EQ(run.status, 0);
    // The difference to a page cut short is that not one pixel byte arrives: such a page is
    // dropped rather than filled with zeros, and the job still ends normally.
    EXPECT_EQ(run.err, std::string("ERROR:   Reading pixels failed\n") + kReady);
    EXPECT_EQ(ParseJob(run.out).pages.size(), 1u);
}

TEST_F(FilterTest, EnvironmentReachesHeaderAndTrailer) {
    RunOptions options;
    options.env["OWNER"] = "alice";
    options.env["TITLE"] = "Q3 \"draft\"\nreport";
    options.env["PASSWORD"] = "1234";
    RunResult run = Run(Page::Pattern(width, height, 14).Ppm(), options);
    Job job = ParseJob(run.out);
    std::string rest(kDefaultHeader);
    // A password replaces the HOLD=OFF line, and the user and job lines come in before
    // STRINGCODESET; from there on the default header is unchanged. The title loses its quotes and
    // its newline, which would otherwise end the PJL string or line early.
    rest = rest.substr(rest.find("@PJL SET STRINGCODESET"));
    EXPECT_EQ(job.header,
              "\033%-12345X@PJL \n@PJL SET HOLD=STORE\n@PJL SET HOLDTYPE=PRIVATE\n"
              "@PJL SET HOLDKEY=1234\n@PJL SET USERNAME=\"alice\"\n@PJL SET JOBNAME=\"Q3 draftreport\"\n"
              "@PJL SET LOGINUSER=\"alice\"\n@PJL JOB NAME=\"Q3 draftreport\"\n" + rest);
    EXPECT_EQ(job.trailer, "\033%-12345X@PJL EOJ NAME=\"Q3 draftreport\"\n\033%-12345X\n");
}

TEST_F(FilterTest, BrokenOutputEndsTheJobAndRemovesItsFiles) {
    WriteRc("Copies=2\n");
    RunOptions options;
    options.brokenStdout = true;
    RunResult run = Run(Pages({Page::Pattern(width, height, 15), Page::Pattern(width, height, 16)}),
                        options);
    // Writing to a closed pipe raises SIGPIPE, which would end the filter before it could clean
    // up. No signal and a "Broken pipe" text show that it handles the failed write itself, and the
    // message comes once although two pages were fed.
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              std::string("ERROR: Writing the print job to standard output failed: Broken pipe\n") + kReady);
    EXPECT_FALSE(PageFilesLeft(run.pid));
    EXPECT_TRUE(TmpFiles().empty());
}

TEST_F(FilterTest, TakenPageFileNameEndsTheJobWithoutFollowingIt) {
    RunOptions options = Options();
    RunningProgram filter(FilterPath(), {"-pi", paperInfoPath, "-rc", rcPath}, options);
    std::string target = dir / "target";
    WriteFileBytes(target, "keep");
    std::string taken = "/tmp/ec_tmppage_" + std::to_string(filter.pid()) + "_1";
    // The name contains the process id, so the link can be made only once the filter runs, and it
    // must exist before the first page is written, since the filter creates its page file after
    // that.
    std::filesystem::create_symlink(target, taken);
    filter.Write(Page::Pattern(width, height, 17).Ppm());
    RunResult run = filter.Wait();
    // The link lies in the shared /tmp, outside the fixture's directory, so the test has to remove
    // it itself.
    std::filesystem::remove(taken);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "ERROR: Unable to create page file " + taken +
                           ": File exists\nERROR: Initializing the printer for new page failed.\n" +
                           kReady);
    // Without a page file the job is just header and trailer, with no sync word, unlike a job
    // whose pages were all skipped as blank.
    EXPECT_EQ(run.out, std::string(kDefaultHeader) + kPlainTrailer);
    EXPECT_EQ(ReadFileBytes(target), "keep");
}

}  // namespace
