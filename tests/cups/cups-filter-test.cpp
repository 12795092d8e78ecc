// zxfilter-cups run directly, as CUPS runs it: settings from a PPD and the
// options argument into the job's rc file, pages through zxfilter, copies,
// cancellation and the errors a queue can meet.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "cups-filter.h"
#include "renderer.h"
#include "cups-test-support.h"

namespace {

// 150 is the lowest of the three resolutions the filter accepts, which keeps the test pages small.
constexpr int kDpi = 150;
// A4 is 210 by 297 mm: 210 / 25.4 * 150 is 1240.2 and 297 / 25.4 * 150 is 1753.9, rounded to 1240
// and 1754.
constexpr int kA4Width = 1240, kA4Height = 1754;
// Letter is 8.5 by 11 inches, so 8.5 * 150 = 1275 and 11 * 150 = 1650.
constexpr int kLetterWidth = 1275, kLetterHeight = 1650;

class CupsFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        CopyModelData(dir / "data");
        std::filesystem::create_directories(tmpDir);
        sharedRc = ReadFileBytes(dir / "data/xy100/bin/inf/zxxy100rc");
        WriteFileBytes(ppdPath, "*PPD-Adobe: \"4.3\"\n*ZXModel: \"xy100\"\n*DefaultPageSize: A4\n");
    }
    void TearDown() override {
        // The job never leaves a file behind, nor changes the shared rc file.
        EXPECT_EQ(TmpFiles(), std::vector<std::string>{});
        EXPECT_EQ(ReadFileBytes(dir / "data/xy100/bin/inf/zxxy100rc"), sharedRc);
    }
    RunOptions Options(const std::string& input = {}) const {
        RunOptions options;
        options.env = {{"PPD", ppdPath},
                       {"ZXDATADIR", dir / "data"},
                       {"TMPDIR", tmpDir},
                       {"ZXCUPS_ZXFILTER", FilterPath()},
                       {"ZXCUPS_RENDER", ZXRENDER_PATH},
                       {"ZXCUPS_DPI", std::to_string(kDpi)},
                       {"CONTENT_TYPE", std::nullopt}};
        options.input = input;
        options.cwd = dir.path();
        return options;
    }
    RunResult Run(const std::vector<std::string>& args, const RunOptions& options) {
        return RunProgram(ZXCUPS_PATH, args, options);
    }
    std::vector<std::string> TmpFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(tmpDir)) {
            names.push_back(entry.path().filename());
        }
        return names;
    }

    // The two paths below are initialised from `dir`, so it must stay declared before them.
    TempDir dir;
    std::string tmpDir = dir / "tmp";
    std::string ppdPath = dir / "queue.ppd";
    std::string sharedRc;
};

// The rc lines the filter reports, joined.
std::string ReportedRc(const std::string& err) {
    std::string rc;
    const std::string prefix = "DEBUG: zxfilter-cups: ";
    for (std::size_t at = err.find(prefix); at != std::string::npos; at = err.find(prefix, at)) {
        // Stepping past the prefix also moves the next search forward, so the loop ends.
        at += prefix.size();
        std::size_t end = err.find('\n', at);
        std::string line = err.substr(at, end - at);
        // Other debug messages share the prefix. Only lines with '=' and without ':' are taken as
        // settings, and a line that starts with '[' as the section header.
        bool rcLine = line.find('=') != std::string::npos && line.find(':') == std::string::npos;
        if (rcLine || line.starts_with("[")) rc += line + "\n";
    }
    return rc;
}

// Several pages in one PPM stream are simply complete images, one after the other.
std::string Ppm(const std::vector<Page>& pages) {
    std::string out;
    for (const Page& page : pages) out += page.Ppm();
    return out;
}

TEST_F(CupsFilterTest, PpdDefaultsThenJobOptionsMakeTheJobRcFile) {
    // The values are chosen so that the sources disagree: the PPD says Thick and no duplex, while
    // the job asks for Thin and short-edge duplex.
    WriteFileBytes(ppdPath,
                   "*PPD-Adobe: \"4.3\"\n*ZXModel: \"xy100\"\n*DefaultPageSize: Letter\n"
                   "*DefaultPageRegion: Letter\n*DefaultImageableArea: Letter\n*DefaultMediaType: Thick\n"
                   "*DefaultColorModel: Gray\n*DefaultTonerSaveMode: ON\n*DefaultZXSkipBlank: OFF\n"
                   "*DefaultInputSlot: Tray1\n*DefaultDuplex: None\n");
    Page page = Page::Pattern(kLetterWidth, kLetterHeight, 3);
    // No sixth argument is given, so the document comes from standard input.
    RunResult result = Run({"7", "alice", "Report", "1",
                            "MediaType=Thin sides=two-sided-short-edge Brightness=7 ZXResolution=Normal job-uuid=x"},
                           Options(page.Ppm()));
    ASSERT_EQ(result.status, 0) << result.err;
    // The job's options win over the PPD, as in MediaType=Thin and ZXDuplex=DuplexTumble. Rows
    // that only the PPD names keep its values, as in TonerSaveMode=ON. The Gray colour model
    // becomes ZXMonoColor=Mono, and job-uuid leaves no trace.
    EXPECT_EQ(ReportedRc(result.err),
              "[xy100]\nMediaType=Thin\nPageSize=Letter\nInputSlot=Tray1\nZXResolution=Normal\nCopies=1\n"
              "Collate=OFF\nZXReverse=OFF\nZXMonoColor=Mono\nZXColorMatching=Auto\nZXGray=OFF\n"
              "ZXEnhanceBlkPrt=OFF\nTonerSaveMode=ON\nZXImproveOutput=OFF\nBrightness=7\nContrast=0\nRedKey=0\n"
              "GreenKey=0\nBlueKey=0\nSaturation=0\nZXDuplex=DuplexTumble\nZXSkipBlank=OFF\nLanguage=us\n");
    EXPECT_NE(result.err.find("PAGE: 1 1\n"), std::string::npos) << result.err;

    Job job = ParseJob(result.out);
    // These lines show that zxfilter really worked from the job's rc file: Mono arrives as
    // GRAYSCALE, and TonerSaveMode=ON as ECONOMODE=ON.
    for (const char* line : {"@PJL SET USERNAME=\"alice\"\n", "@PJL SET JOBNAME=\"Report\"\n", "@PJL SET PAPER=LETTER\n",
                             "@PJL SET RENDERMODE=GRAYSCALE\n", "@PJL SET ECONOMODE=ON\n", "@PJL SET APTMODE=OFF\n",
                             "@PJL SET DUPLEX=ON\n", "@PJL SET SOURCETRAY=TRAY1\n"}) {
        EXPECT_NE(job.header.find(line), std::string::npos) << line << job.header;
    }
    ASSERT_EQ(job.pages.size(), 1u);
    EXPECT_EQ(job.pages[0].width, static_cast<unsigned>(kLetterWidth));
    // The page was sent in colour, so the grey values also prove the conversion.
    EXPECT_EQ(job.pages[0].pixels, page.Grey());
    EXPECT_EQ(job.trailer, TrailerFor("Report"));
}

// Page bodies pass to zxfilter without being read here; only the headers
// are, one at a time, so a header with a comment, a short page after a good
// one, and the pages' exact bytes all come out as before.
TEST_F(CupsFilterTest, PageHeadersAreCheckedAndBodiesPassUnchanged) {
    Page one = Page::Solid(kA4Width, kA4Height, 200, 0, 0);
    Page two = Page::Solid(kA4Width, kA4Height, 0, 90, 200);
    // One sample near the start and the very last one differ from the solid colour, so a body that
    // is shifted or cut short cannot compare equal.
    two.rgb[5] = 7;
    two.rgb[two.rgb.size() - 1] = 3;
    // The comment line between "P6" and the size is allowed by the PPM format, so the header
    // cannot be read at fixed positions.
    std::string commented = "P6\n# rendered\n" + std::to_string(kA4Width) + " " + std::to_string(kA4Height) + "\n255\n" +
                            std::string(one.rgb.begin(), one.rgb.end());
    std::string both = commented + two.Ppm();
    RunResult result = Run({"9", "bob", "Pages", "1", ""}, Options(both));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("PAGE: 1 1\nPAGE: 2 1\n"), std::string::npos) << result.err;
    Job job = ParseJob(result.out);
    ASSERT_EQ(job.pages.size(), 2u);
    // The comparison sits inside EXPECT_TRUE because EXPECT_EQ would print both pages on a
    // failure, about 6.5 million samples each.
    EXPECT_TRUE(job.pages[0].pixels == one.rgb);
    EXPECT_TRUE(job.pages[1].pixels == two.rgb);

    // The second page stops 1000 bytes short: zxfilter prints what came
    // of it (the rest white), and counts it; the job fails.
    result = Run({"9", "bob", "Pages", "1", ""}, Options(both.substr(0, both.size() - 1000)));
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("PAGE: 1 1\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("ERROR: Page 2 ends early\n"), std::string::npos) << result.err;
}

TEST_F(CupsFilterTest, UncollatedCopiesComeFromZxfilterCollatedOnesFromASecondPass) {
    Page one = Page::Solid(kA4Width, kA4Height, 200, 0, 0);
    Page two = Page::Solid(kA4Width, kA4Height, 0, 0, 200);
    struct Case {
        const char* options;
        std::vector<const Page*> order;
        const char* pageLines;
    };
    // A PAGE line holds a page number and its number of copies. Uncollated, each page is counted
    // once with 2 copies. Collated, the document is sent twice and the numbers run on from 1 to 4.
    const Case cases[] = {
        {"nocollate", {&one, &one, &two, &two}, "PAGE: 1 2\nPAGE: 2 2\n"},
        {"multiple-document-handling=separate-documents-collated-copies", {&one, &two, &one, &two},
         "PAGE: 1 1\nPAGE: 2 1\nPAGE: 3 1\nPAGE: 4 1\n"},
    };
    for (const Case& c : cases) {
        RunOptions options = Options();
        // The sixth argument names a file here, and the type tells the filter to take it as PPM.
        options.env["CONTENT_TYPE"] = "image/x-portable-pixmap";
        WriteFileBytes(dir / "pages.ppm", Ppm({one, two}));
        RunResult result = Run({"8", "bob", "Copies", "2", c.options, dir / "pages.ppm"}, options);
        ASSERT_EQ(result.status, 0) << result.err;
        std::string pageLines;
        for (std::size_t at = result.err.find("PAGE: "); at != std::string::npos; at = result.err.find("PAGE: ", at + 1)) {
            // The length runs up to and including the newline, so the collected lines compare
            // directly with the expected text.
            pageLines += result.err.substr(at, result.err.find('\n', at) + 1 - at);
        }
        EXPECT_EQ(pageLines, c.pageLines) << c.options;
        Job job = ParseJob(result.out);
        ASSERT_EQ(job.pages.size(), c.order.size()) << c.options;
        // The size was asserted above, so indexing job.pages with the expected order stays in
        // range.
        for (std::size_t i = 0; i < c.order.size(); ++i) {
            EXPECT_TRUE(job.pages[i].pixels == c.order[i]->rgb) << c.options << " page " << i + 1;
        }
    }
}

// ZXReverse prints last to first, sheet by sheet when two-sided (each sheet
// keeps its front and back, a last odd page gets its white back first), each
// collated copy on its own; from a PPM file and from a PDF.
TEST_F(CupsFilterTest, ReverseOrderPrintsTheSheetsLastToFirst) {
    Page a = Page::Solid(kA4Width, kA4Height, 200, 0, 0);
    Page b = Page::Solid(kA4Width, kA4Height, 0, 200, 0);
    Page c = Page::Solid(kA4Width, kA4Height, 0, 0, 200);
    Page white = Page::Solid(kA4Width, kA4Height, 255, 255, 255);
    // With long-edge duplex a back side is sent turned, while with short-edge duplex it is sent as
    // it is. Only the long-edge case below therefore expects this page.
    const Page bTurned = b.Turned();
    struct Case {
        const char* options;
        const char* copies;
        std::vector<const Page*> sides;  // as printed; long-edge back sides turned
    };
    // Two-sided, the three pages make the sheets a|b and c|white. Printed last to first that gives
    // c, white, a, b: the sheets swap places, but each front still comes before its back. Two
    // collated copies repeat the whole row, while nocollate repeats each page in place.
    const Case cases[] = {
        {"ZXReverse=ON", "1", {&c, &b, &a}},
        {"ZXReverse=ON sides=two-sided-long-edge", "1", {&c, &white, &a, &bTurned}},
        {"ZXReverse=ON sides=two-sided-short-edge collate", "2", {&c, &white, &a, &b, &c, &white, &a, &b}},
        {"ZXReverse=ON nocollate", "2", {&c, &c, &b, &b, &a, &a}},
    };
    WriteFileBytes(dir / "pages.ppm", Ppm({a, b, c}));
    for (const Case& test : cases) {
        RunOptions options = Options();
        options.env["CONTENT_TYPE"] = "image/x-portable-pixmap";
        RunResult result = Run({"8", "bob", "Reverse", test.copies, test.options, dir / "pages.ppm"}, options);
        ASSERT_EQ(result.status, 0) << result.err;
        Job job = ParseJob(result.out);
        ASSERT_EQ(job.pages.size(), test.sides.size()) << test.options;
        for (std::size_t i = 0; i < test.sides.size(); ++i) {
            EXPECT_TRUE(job.pages[i].pixels == test.sides[i]->rgb) << test.options << ": side " << i + 1;
        }
    }
    // A PDF's pages are rendered in reverse order, PostScript's too.
    if (GhostscriptPath().empty()) return;
    // Each page has one 100 point square in another corner of a 595 by 842 page: top left, top
    // right, then bottom left. The corner therefore identifies the page after rendering.
    const std::string document = "%!PS\n<< /PageSize [595 842] >> setpagedevice\n"
                                 "0 setgray 0 742 100 100 rectfill showpage\n"
                                 "0 setgray 495 742 100 100 rectfill showpage\n"
                                 "0 setgray 0 0 100 100 rectfill showpage\n";
    MakePdf(document, dir / "marks.pdf");
    WriteFileBytes(dir / "marks.ps", document);
    for (const char* file : {"marks.pdf", "marks.ps"}) {
        // CONTENT_TYPE is not set in these runs, so the filter has to find the type from the file
        // it is given.
        RunResult result = Run({"8", "bob", "Reverse", "1", "ZXReverse=ON", dir / file}, Options());
        ASSERT_EQ(result.status, 0) << result.err;
        Job job = ParseJob(result.out);
        std::vector<std::string> corners;
        for (const DecodedPage& page : job.pages) corners.push_back(DarkCorners(page, kDpi));
        // The corners are in reverse page order: page 3, page 2, page 1.
        EXPECT_EQ(corners, (std::vector<std::string>{"BL", "TR", "TL"})) << file;
    }
}

// Collated copies rendered one by one, two-sided, blank pages skipped:
// each copy starts on a front side.
TEST_F(CupsFilterTest, EveryTwoSidedCopyStartsOnAFrontSide) {
    Page a = Page::Solid(kA4Width, kA4Height, 200, 0, 0);
    Page b = Page::Solid(kA4Width, kA4Height, 0, 200, 0);
    Page c = Page::Solid(kA4Width, kA4Height, 0, 0, 200);
    Page white = Page::Solid(kA4Width, kA4Height, 255, 255, 255);
    struct Case {
        std::vector<Page> pages;
        std::vector<const Page*> sides;  // as printed; back sides turned
    };
    // The cases hold pointers to these pages, so they have to live as long as the table.
    const Page aTurned = a.Turned(), bTurned = b.Turned(), cTurned = c.Turned();
    // Three pages leave the first copy's last sheet without a back, so a white side goes in before
    // the second copy. None follows the last copy, which makes 7 sides and not 8. With the blank
    // middle page skipped, c moves to the back of a, the count is even and nothing is added.
    const Case cases[] = {
        {{a, b, c}, {&a, &bTurned, &c, &white, &a, &bTurned, &c}},
        {{a, white, c}, {&a, &cTurned, &a, &cTurned}},
        {{white, white}, {}},
    };
    for (const Case& test : cases) {
        RunOptions options = Options();
        options.env["CONTENT_TYPE"] = "image/x-portable-pixmap";
        WriteFileBytes(dir / "pages.ppm", Ppm(test.pages));
        RunResult result = Run({"8", "bob", "Copies", "2", "collate sides=two-sided-long-edge ZXSkipBlank=ON",
                                dir / "pages.ppm"},
                               options);
        ASSERT_EQ(result.status, 0) << result.err;
        // When each page is blank the job still succeeds, but no output at all is written, so
        // there is nothing to parse.
        if (test.sides.empty()) {
            EXPECT_EQ(result.out, "");
            EXPECT_NE(result.err.find("WARNING: Every page of the document is blank and skipped; nothing was printed\n"),
                      std::string::npos)
                << result.err;
            continue;
        }
        Job job = ParseJob(result.out);
        ASSERT_EQ(job.pages.size(), test.sides.size());
        for (std::size_t i = 0; i < test.sides.size(); ++i) {
            EXPECT_TRUE(job.pages[i].pixels == test.sides[i]->rgb) << "side " << i + 1;
        }
    }
}

// The page count that tells where pdftopdf's copies begin.
TEST(PageRender, CountsThePagesOfAPdf) {
    if (GhostscriptPath().empty()) GTEST_SKIP() << "Ghostscript is not installed";
    TempDir dir;
    // Parentheses delimit strings in PostScript and the name also has a space, so a path handed to
    // Ghostscript without care would fail here.
    MakePdf(ManyPageDocument(3), dir / "three (3).pdf");
    EXPECT_EQ(CountPdfPages(dir / "three (3).pdf"), 3);
    WriteFileBytes(dir / "text.pdf", "not a PDF\n");
    // A file that cannot be counted gives no value, which callers can tell apart from a count of
    // 0.
    EXPECT_EQ(CountPdfPages(dir / "text.pdf"), std::nullopt);
    EXPECT_EQ(CountPdfPages(dir / "missing.pdf"), std::nullopt);
}

TEST_F(CupsFilterTest, PdfIsRenderedAtThePaperInfoSizeAndBackSidesTurn) {
    if (GhostscriptPath().empty()) GTEST_SKIP() << "Ghostscript is not installed";
    MakePdf(kTwoPageDocument, dir / "doc.pdf");
    // The PDF goes in through standard input, with its type given only by CONTENT_TYPE.
    RunOptions options = Options(ReadFileBytes(dir / "doc.pdf"));
    options.env["CONTENT_TYPE"] = "application/vnd.cups-pdf";
    // Standard input, as the last filter of a chain gets it.
    RunResult result = Run({"9", "carol", "Two pages", "1", "Duplex=DuplexNoTumble ColorModel=FullColor"}, options);
    ASSERT_EQ(result.status, 0) << result.err;
    Job job = ParseJob(result.out);
    ASSERT_EQ(job.pages.size(), 2u);
    for (const DecodedPage& page : job.pages) {
        // Both pages must have the A4 size, including the one laid out as Letter.
        EXPECT_EQ(page.width, static_cast<unsigned>(kA4Width));
        EXPECT_EQ(page.height, static_cast<unsigned>(kA4Height));
        EXPECT_EQ(page.bitsPerPixel, 24u);
    }
    // Page 2 (Letter, scaled onto A4) is a back side: turned, its square
    // comes out top right.
    EXPECT_EQ(DarkCorners(job.pages[0], kDpi), "TL");
    EXPECT_EQ(DarkCorners(job.pages[1], kDpi), "TR");
    // Ghostscript's pages go straight into zxfilter, which counts them.
    std::size_t first = result.err.find("PAGE: ");
    ASSERT_NE(first, std::string::npos) << result.err;
    // Each of the two lines is 10 characters long with its newline, so 20 characters cover exactly
    // both.
    EXPECT_EQ(result.err.substr(first, 20), "PAGE: 1 1\nPAGE: 2 1\n") << result.err;
    // A further PAGE line would mean that pages were counted twice, once by the filter and once by
    // zxfilter.
    EXPECT_EQ(result.err.find("PAGE: ", first + 20), std::string::npos) << result.err;
}

// A PDF is rendered by two renderers at once (here asked for), of its
// odd and its even pages: the job is byte for byte the one a single
// renderer makes, its pages in order, and the one the gs program makes
// (zxrender renders with Ghostscript's library). Unasked, a one-page PDF
// has one renderer.
TEST_F(CupsFilterTest, TwoRenderersMakeTheSameJobAsOne) {
    if (GhostscriptPath().empty()) GTEST_SKIP() << "Ghostscript is not installed";
    // Each page's square stands lower than the last one's: pages out of
    // order would show.
    auto document = [](int pages) {
        return "%!PS\n<< /PageSize [595 842] >> setpagedevice\n0 1 " + std::to_string(pages - 1) +
               " { 80 mul 700 exch sub 100 exch 60 60 rectfill showpage } for\n";
    };
    struct Case {
        int pages;
        bool twoRenderers;
    };
    for (const Case c : {Case{5, true}, Case{2, true}, Case{1, false}}) {
        const std::string pdf = dir / ("doc" + std::to_string(c.pages) + ".pdf");
        MakePdf(document(c.pages), pdf);
        RunOptions options = Options();
        // Two renderers are asked for where the document has the pages for
        // them, whatever processors this machine has.
        if (c.twoRenderers) options.env["ZXCUPS_RENDERERS"] = "2";
        RunResult two = Run({"21", "carol", "Pages", "1", "", pdf}, options);
        options.env["ZXCUPS_RENDERERS"] = "1";
        RunResult one = Run({"21", "carol", "Pages", "1", "", pdf}, options);
        options.env["ZXCUPS_RENDER"] = "gs";
        RunResult program = Run({"21", "carol", "Pages", "1", "", pdf}, options);
        ASSERT_EQ(two.status, 0) << two.err;
        ASSERT_EQ(one.status, 0) << one.err;
        ASSERT_EQ(program.status, 0) << program.err;
        EXPECT_EQ(two.err.find("two renderers") != std::string::npos, c.twoRenderers) << c.pages << "\n" << two.err;
        EXPECT_EQ(one.err.find("two renderers"), std::string::npos) << one.err;
        EXPECT_EQ(ParseJob(two.out).pages.size(), static_cast<std::size_t>(c.pages));
        EXPECT_TRUE(two.out == one.out) << c.pages << " pages: the jobs differ";
        EXPECT_TRUE(one.out == program.out) << c.pages << " pages: the gs program's job differs";
    }
}

// Stand-ins for Ghostscript and zxfilter show which failure of the two
// processes that a rendered document runs through is reported.
TEST_F(CupsFilterTest, RendererAndZxfilterFailuresAreReportedByName) {
    const std::string header = "printf 'P6\\n" + std::to_string(kA4Width) + " " + std::to_string(kA4Height) +
                               "\\n255\\n'\n";
    const std::size_t pixels = std::size_t{kA4Width} * kA4Height * 3;
    const std::string renderer = dir / "fake-gs";
    const std::string failingFilter = dir / "failing-zxfilter";
    // One whole page, then half of a second one, then a failure.
    WriteFileBytes(renderer, "#!/bin/sh\n" + header + "head -c " + std::to_string(pixels) + " /dev/zero\n" + header +
                                 "head -c " + std::to_string(pixels / 2) + " /dev/zero\nexit 3\n");
    WriteFileBytes(failingFilter, "#!/bin/sh\nexit 5\n");
    ASSERT_EQ(::chmod(renderer.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(failingFilter.c_str(), 0755), 0);
    struct Case {
        const char* zxfilter;  // empty: the real one
        std::string error;
        bool wellFormedJob;
        const char* renderers;  // ZXCUPS_RENDERERS
    };
    const Case cases[] = {
        {"", "ERROR: Ghostscript failed to render the document (status 3)\n", true, "1"},
        {"failing-zxfilter", "ERROR: zxfilter failed (status 5)\n", false, "1"},
        // Both renderers fail; the page that ends early is the first
        // renderer's third page.
        {"", "ERROR: Ghostscript failed to render the document (status 3)\n", true, "2"},
        {"failing-zxfilter", "ERROR: zxfilter failed (status 5)\n", false, "2"},
    };
    for (const Case& c : cases) {
        RunOptions options = Options("%PDF-1.4\n");
        options.env["CONTENT_TYPE"] = "application/pdf";
        options.env["ZXCUPS_GS"] = renderer;
        options.env["ZXCUPS_RENDERERS"] = c.renderers;
        if (*c.zxfilter != '\0') options.env["ZXCUPS_ZXFILTER"] = dir / c.zxfilter;
        RunResult result = Run({"15", "u", "Broken", "1", ""}, options);
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("ERROR"), result.err.find(c.error)) << "one error only: " << result.err;
        if (c.wellFormedJob) {
            // The page cut short reaches zxfilter as a page with zero rows
            // (page 2 of the one renderer, page 3 of the two).
            const bool two = std::string(c.renderers) == "2";
            EXPECT_NE(result.err.find(two ? "PAGE: 1 1\nPAGE: 2 1\nPAGE: 3 1\n" : "PAGE: 1 1\nPAGE: 2 1\n"),
                      std::string::npos)
                << result.err;
            EXPECT_EQ(ParseJob(result.out).pages.size(), two ? 3u : 2u);
        } else {
            EXPECT_EQ(result.out, "");
        }
    }
}

// User and job names are cut to IPP's 255 bytes, never inside a character.
TEST_F(CupsFilterTest, LongNamesAreCutToTheirLimit) {
    Page page = Page::Solid(kA4Width, kA4Height, 0, 0, 0);
    // The e-acute takes bytes 255 and 256 in UTF-8. A cut at exactly 255 bytes would leave half of
    // it, so the name ends after the 254 x's.
    std::string title = std::string(254, 'x') + "\xC3\xA9" + std::string(10000, 'y');  // an e-acute across the limit
    std::string user(300, 'u');
    RunResult result = Run({"10", user, title, "1", ""}, Options(page.Ppm()));
    ASSERT_EQ(result.status, 0) << result.err;
    Job job = ParseJob(result.out);
    EXPECT_NE(job.header.find("@PJL SET JOBNAME=\"" + std::string(254, 'x') + "\"\n"), std::string::npos);
    // The user name has only one-byte characters, so it uses the full 255 bytes.
    EXPECT_NE(job.header.find("@PJL SET USERNAME=\"" + std::string(255, 'u') + "\"\n"), std::string::npos);
    // The trailer repeats the job name and must carry the same shortened form.
    EXPECT_TRUE(result.out.ends_with(TrailerFor(std::string(254, 'x'))));
}

TEST_F(CupsFilterTest, TitlesAndOptionsAreNeverCommands) {
    Page page = Page::Solid(kA4Width, kA4Height, 255, 255, 255);
    // Title, user name and options each hold shell syntax that would create a file if a shell ever
    // read them.
    const std::string title = "$(touch pwned); `touch pwned2`";
    RunResult result = Run({"10", "dave;touch pwned3", title, "1", "media='A4;touch pwned4'"}, Options(page.Ppm()));
    ASSERT_EQ(result.status, 0) << result.err;
    Job job = ParseJob(result.out);
    EXPECT_NE(job.header.find("@PJL SET JOBNAME=\"" + title + "\"\n"), std::string::npos) << job.header;
    // The quotes group the value and are not part of it, so the warning shows the text without
    // them. The job goes on without the option.
    EXPECT_NE(result.err.find("WARNING: Ignoring media=A4;touch pwned4: the printer does not take this value\n"),
              std::string::npos);
    // The filter runs in `dir`, so a file made by a stray command would be found here.
    for (const char* name : {"pwned", "pwned2", "pwned3", "pwned4"}) EXPECT_FALSE(std::filesystem::exists(dir / name));
}

TEST_F(CupsFilterTest, SetupErrorsEndTheJobWithAMessage) {
    // A page of the wrong size is enough for the cases that fail before a page is read, and it
    // causes the error of the last case itself.
    Page small = Page::Solid(10, 10, 0, 0, 0);
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::optional<std::string>> env;
        std::string ppd;
        std::string message;
    };
    const Case cases[] = {
        {{"1", "u", "t", "1"}, {}, "", "Usage: zxfilter-cups job-id user title copies options [file]\n"},
        {{"1", "u", "t", "x", ""}, {}, "", "ERROR: Invalid number of copies \"x\"\n"},
        {{"1", "u", "t", "1", ""}, {{"PPD", std::nullopt}}, "", "ERROR: No PPD file for this printer (PPD is not set)\n"},
        {{"1", "u", "t", "1", ""}, {}, "*DefaultPageSize: A4\n",
         "ERROR: The PPD file \"" + ppdPath + "\" names no printer model (*ZXModel)\n"},
        {{"1", "u", "t", "1", ""}, {}, "*ZXModel: \"../xy100\"\n",
         "ERROR: The PPD file \"" + ppdPath + "\" names an unusable printer model \"../xy100\"\n"},
        {{"1", "u", "t", "1", ""}, {{"ZXCUPS_DPI", "72"}}, "", "ERROR: ZXCUPS_DPI must be 150, 300 or 600\n"},
        {{"1", "u", "t", "1", ""}, {}, "", "ERROR: Page 1 is 10x10 pixels; the paper needs 1240x1754\n"},
    };
    for (const Case& c : cases) {
        // An empty ppd keeps the standard PPD from SetUp.
        if (!c.ppd.empty()) WriteFileBytes(ppdPath, c.ppd);
        RunOptions options = Options(small.Ppm());
        // An entry without a value takes the variable out of the environment, as the PPD case
        // needs.
        for (const auto& [name, value] : c.env) options.env[name] = value;
        RunResult result = Run(c.args, options);
        EXPECT_EQ(result.status, 1) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Checked after each case and not only in TearDown, so that a leftover file is tied to the
        // case that made it.
        EXPECT_EQ(TmpFiles(), std::vector<std::string>{}) << c.message;
        // The next case may rely on the standard PPD, so it is written again.
        WriteFileBytes(ppdPath, "*PPD-Adobe: \"4.3\"\n*ZXModel: \"xy100\"\n*DefaultPageSize: A4\n");
    }
    // A model whose rc file cannot be read: one message, which carries the
    // settings library's own words.
    std::filesystem::rename(dir / "data/xy100/bin/inf/zxxy100rc", dir / "rc.saved");
    RunResult unreadable = Run({"1", "u", "t", "1", ""}, Options(small.Ppm()));
    // It is put back before the checks, so a failed check does not cause a second failure in
    // TearDown.
    std::filesystem::rename(dir / "rc.saved", dir / "data/xy100/bin/inf/zxxy100rc");
    EXPECT_EQ(unreadable.status, 1);
    const std::string rcPath = dir / "data/xy100/bin/inf/zxxy100rc";
    EXPECT_TRUE(unreadable.err.ends_with("\nERROR: Unable to read the printer's settings \"" + rcPath + "\" (Error: " +
                                         rcPath + " :cannot open file !!)\n"))
        << unreadable.err;
    // The first and the last match are the same place, so the message appears exactly once.
    EXPECT_EQ(unreadable.err.find("cannot open file"), unreadable.err.rfind("cannot open file")) << unreadable.err;
    // zxfilter is started with the first page.
    RunOptions options = Options(Page::Solid(kA4Width, kA4Height, 0, 0, 0).Ppm());
    // The page has the right size this time, so the job gets as far as starting zxfilter.
    options.env["ZXCUPS_ZXFILTER"] = "/nonexistent/zxfilter";
    RunResult result = Run({"1", "u", "t", "1", ""}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("ERROR: Unable to run \"/nonexistent/zxfilter\": No such file or directory\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.out, "");
}

TEST_F(CupsFilterTest, SigtermEndsTheJobWellFormedAndRemovesTheFiles) {
    if (GhostscriptPath().empty()) GTEST_SKIP() << "Ghostscript is not installed";
    // 400 pages keep the job busy long enough for the signal to arrive in the middle of it.
    MakePdf(ManyPageDocument(400), dir / "long.pdf");
    RunningProgram filter(ZXCUPS_PATH, {"11", "erin", "Long", "1", "", dir / "long.pdf"}, Options());
    filter.CloseInput();
    // The first page has gone to zxfilter once its PAGE: line is out.
    ASSERT_TRUE(WaitForStderr(filter, "PAGE: 1 1\n")) << ReadStderr(filter);
    filter.Signal(SIGTERM);
    RunResult result = filter.Wait();
    // A cancelled job counts as a success, so the status is 0.
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("INFO: Job cancelled\n"), std::string::npos) << result.err;
    // The trailer must still come out, so that the printer sees a complete job and not one that
    // breaks off.
    EXPECT_TRUE(result.out.ends_with(TrailerFor("Long"))) << result.out.size();
    EXPECT_NE(result.out.find("@PJL ENTER LANGUAGE=PWGRASTER\n"), std::string::npos);
    // If page 400 was counted, the job had finished by itself and the test would prove nothing
    // about cancelling.
    EXPECT_EQ(result.err.find("PAGE: 400 "), std::string::npos) << "the job ran to its end before the signal";
}

// A cancel that reaches zxfilter before it has taken its first page ends
// it by the signal, having written nothing: the job ends cleanly, without
// a message that blames zxfilter.
TEST_F(CupsFilterTest, SigtermBeforeZxfilterTookAPageEndsCleanly) {
    // A stand-in for zxfilter that says it runs, then neither reads nor
    // handles SIGTERM, as zxfilter before its first page.
    const std::string fake = dir / "fake-zxfilter";
    const std::string mark = dir / "started";
    // The redirection creates the mark file, which tells the test that the process runs. The exec
    // then replaces the shell with sleep, so the signal reaches the sleeping process itself and no
    // child is left over.
    WriteFileBytes(fake, "#!/bin/sh\n: > \"$ZXTEST_MARK\"\nexec sleep 600\n");
    ASSERT_EQ(::chmod(fake.c_str(), 0755), 0);
    RunOptions options = Options();
    options.env["ZXCUPS_ZXFILTER"] = fake;
    options.env["ZXTEST_MARK"] = mark;
    options.env["CONTENT_TYPE"] = "image/x-portable-pixmap";
    RunningProgram filter(ZXCUPS_PATH, {"12", "erin", "Early", "1", ""}, options);
    // A whole page is sent because zxfilter is started only with the first page.
    filter.Write(Page::Solid(kA4Width, kA4Height, 0, 0, 0).Ppm());
    filter.CloseInput();
    // Without this wait the signal could arrive before zxfilter exists, which is the case of the
    // next test.
    ASSERT_TRUE(WaitForFile(mark));
    filter.Signal(SIGTERM);
    RunResult result = filter.Wait();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("INFO: Job cancelled\n"), std::string::npos) << result.err;
    // Zxfilter ends by the signal here, and that must not be reported as a failure of its own.
    EXPECT_EQ(result.err.find("failed"), std::string::npos) << result.err;
}

// A cancel while the document is still arriving: no zxfilter, no output.
TEST_F(CupsFilterTest, SigtermWhileTheDocumentArrivesSendsNothing) {
    RunOptions options = Options();
    options.env["CONTENT_TYPE"] = "image/x-portable-pixmap";
    RunningProgram filter(ZXCUPS_PATH, {"13", "erin", "Early", "1", ""}, options);
    // Only the start of a header is sent and the input stays open, so at the signal the filter is
    // still waiting for the rest.
    filter.Write("P6\n");
    // The filter has taken the bytes into its spool file.
    ASSERT_TRUE(WaitUntil([&] { return filter.Unread() == 0 && !TmpFiles().empty(); }));
    filter.Signal(SIGTERM);
    RunResult result = filter.Wait();
    EXPECT_EQ(result.status, 0) << result.err;
    // TearDown also checks that the spool file is gone after this early end.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.find("ERROR"), std::string::npos) << result.err;
}

// Documents without pages end the job successfully with nothing sent.
TEST_F(CupsFilterTest, ADocumentWithoutPagesSendsNothingAndWarns) {
    struct Case {
        const char* contentType;
        std::string input;
        const char* warning;
    };
    const Case cases[] = {
        {"application/vnd.cups-pdf", "", "WARNING: No print data came from the previous filter"},
        {"application/vnd.cups-postscript", "%!PS-Adobe-3.0\n%%Pages: 0\n%%EOF\n",
         "WARNING: The document has no pages; nothing was printed\n"},
        {"image/x-portable-pixmap", "", "WARNING: No print data came from the previous filter"},
    };
    for (const Case& c : cases) {
        // Only the PPM case can do without Ghostscript, so the others are passed over where it is
        // missing and the test still checks something.
        if (GhostscriptPath().empty() && std::string_view(c.contentType) != "image/x-portable-pixmap") continue;
        RunOptions options = Options(c.input);
        options.env["CONTENT_TYPE"] = c.contentType;
        RunResult result = Run({"14", "u", "Nothing", "1", ""}, options);
        // An empty document is no failure: the status is 0 and only a warning is given.
        EXPECT_EQ(result.status, 0) << c.contentType << result.err;
        EXPECT_EQ(result.out, "") << c.contentType;
        EXPECT_NE(result.err.find(c.warning), std::string::npos) << c.contentType << result.err;
        EXPECT_EQ(result.err.find("ERROR"), std::string::npos) << c.contentType << result.err;
        // No page was printed, so none may be counted.
        EXPECT_EQ(result.err.find("PAGE:"), std::string::npos) << c.contentType << result.err;
    }
}

}  // namespace
