// The inspector's reader against libcups on jobs the real filter wrote, and
// the program's report and PNG previews of such jobs.
#include <gtest/gtest.h>

#include <filesystem>

#include "jobinfo-fixture.h"

namespace {

// The settings are rc file lines, each ended by a line feed, handed to the filter together with
// the pages. An empty string adds none. The count in pages is of the pages fed in, which need not
// be the number the job holds once copies come into play.
struct JobCase {
    const char* name;
    const char* settings;
    int pages;
};

// Colour, grey, uncollated copies, long-edge duplex (turned back sides).
constexpr JobCase kJobs[] = {
    {"Colour", "", 2},
    {"Grey", "ZXMonoColor=Mono\n", 2},
    {"UncollatedCopies", "Copies=2\nCollate=OFF\n", 2},
    {"LongEdgeDuplex", "ZXDuplex=DuplexNoTumble\n", 3},
};

// gtest finds this by the argument's namespace, so it has to stay beside JobCase. Without it a
// failure would print the struct as raw bytes, pointers included.
void PrintTo(const JobCase& job, std::ostream* out) { *out << job.name; }

class AgreeTest : public ::testing::TestWithParam<JobCase> {};

// Both decoders get the same bytes, so a fault in the inspector's reader shows up as a difference
// from libcups and not from a picture stored with the test.
TEST_P(AgreeTest, ReaderAgreesWithLibcupsPixelForPixel) {
    const JobCase& c = GetParam();
    std::vector<RgbPage> input;
    for (int i = 0; i < c.pages; ++i) input.push_back(RgbPage::Mixed(300, 280, i));
    JobMaker maker;
    std::string job = maker.Make(input, c.settings, "agree");
    // libcups reads raster only, so it is told how many bytes at the end belong to the trailer.
    // The title must be the one given to Make, as the trailer's length depends on it.
    std::vector<DecodedPage> expected = DecodeWithLibcups(job, TrailerFor("agree").size());
    // Two empty page lists would compare equal below and prove nothing.
    ASSERT_FALSE(expected.empty());

    CollectSink sink;
    JobResult result = ReadFromMemory(job, sink);
    ASSERT_EQ(result.status, JobStatus::kOk) << result.message;
    // Has to stop the test on a mismatch, since the loop indexes both lists by the same number.
    ASSERT_EQ(sink.pages.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // A plain truth check keeps a failure to the case and page; EXPECT_EQ would try to print
        // both pages.
        EXPECT_TRUE(sink.pages[i] == expected[i]) << c.name << ", page " << i + 1;
    }
    EXPECT_EQ(sink.pjl.back(), "@PJL ENTER LANGUAGE=PWGRASTER");
    // The sink gets the EOJ line alone: the UELs around it and the line feed are not handed over.
    EXPECT_EQ(sink.trailer, std::vector<std::string>{"@PJL EOJ NAME=\"agree\""});
    EXPECT_EQ(sink.totals.pages, expected.size());
    // Counts the whole job, PJL header and trailer included, not just the raster.
    EXPECT_EQ(sink.totals.jobBytes, job.size());
    EXPECT_EQ(sink.aborts, 0);
}

INSTANTIATE_TEST_SUITE_P(Jobs, AgreeTest, ::testing::ValuesIn(kJobs),
                         [](const auto& info) { return std::string(info.param.name); });

// Both jobs use the same prefix, so the grey previews must replace the colour ones written in the
// first round.
TEST(JobInfoProgram, PreviewsHoldTheDecodedPages) {
    JobMaker maker;
    for (const char* settings : {"ZXDuplex=DuplexNoTumble\n", "ZXMonoColor=Mono\n"}) {
        std::string job = maker.Make({RgbPage::Mixed(300, 280, 0), RgbPage::Mixed(300, 280, 1)}, settings);
        std::vector<DecodedPage> expected = DecodeWithLibcups(job, TrailerFor("").size());
        ASSERT_EQ(expected.size(), 2u);
        std::string prefix = maker.dir() / "preview";
        RunResult run = RunProgram(JobInfoPath(), {"-o", prefix}, WithInput(job));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        for (int i = 0; i < 2; ++i) {
            uint32_t width = 0, height = 0;
            // 18 is the grey colour space in libcups' numbering (sRGB is 19). It decides whether
            // the PNG is read as one or three bytes a pixel.
            bool grey = expected[i].colorSpace == 18;
            std::string name = prefix + (i == 0 ? "-001.png" : "-002.png");
            EXPECT_EQ(ReadPng(name, grey, width, height), expected[i].pixels) << settings << name;
            EXPECT_EQ(width, 300u);
            EXPECT_EQ(height, 280u);
        }
        EXPECT_FALSE(std::filesystem::exists(prefix + "-003.png"));
    }
}

TEST(JobInfoProgram, ReportListsHeaderPagesTrailerAndTotals) {
    // A 6x4 page of 24 different pixels (four literal rows of 20 bytes) and a
    // white one (one row: repeat 3, run of 6, 5 bytes).
    RgbPage pattern{6, 4, {}};
    // The bytes 0 to 71 give the pixels (0,1,2), (3,4,5) and so on. With no equal neighbours or
    // rows, nothing can be packed: a row costs 1 repeat byte, 1 code byte and 18 pixel bytes, so
    // 72 raw bytes grow to 80, shown as 0.9:1.
    for (int i = 0; i < 72; ++i) pattern.rgb.push_back(static_cast<uint8_t>(i));
    RgbPage white{6, 4, std::vector<uint8_t>(72, 255)};
    JobMaker maker;
    std::string job = maker.Make({pattern, white}, "", "report");
    WriteFileBytes(maker.dir() / "job", job);

    // The size in points is that of the A4 sheet, not derived from the pixels: 6 pixels at 600 dpi
    // would be less than one point. The total's ratio is taken from the sums, 144 / 85 = 1.69, and
    // is no average of the two page ratios.
    const std::string expected =
        "PJL: @PJL \n"
        "PJL: @PJL SET HOLD=OFF\n"
        "PJL: @PJL SET JOBNAME=\"report\"\n"
        "PJL: @PJL JOB NAME=\"report\"\n"
        "PJL: @PJL SET STRINGCODESET=UTF8\n"
        "PJL: @PJL SET PAPER=A4\n"
        "PJL: @PJL SET RENDERMODE=COLOR\n"
        "PJL: @PJL SET COLORADAPT=ON\n"
        "PJL: @PJL SET ECONOPRINT=OFF\n"
        "PJL: @PJL SET APTMODE=ON\n"
        "PJL: @PJL SET DUPLEX=OFF\n"
        "PJL: @PJL SET MEDIATYPE=REGULAR\n"
        "PJL: @PJL SET MANUALFEED=OFF\n"
        "PJL: @PJL SET SOURCETRAY=AUTO\n"
        "PJL: @PJL SET LESSPAPERCURL=OFF\n"
        "PJL: @PJL SET FIXINTENSITYUP=OFF\n"
        "PJL: @PJL SET COLORMODE=AUTO\n"
        "PJL: @PJL SET FIDELITY=TRUE\n"
        "PJL: @PJL ENTER LANGUAGE=PWGRASTER\n"
        "Page 1: 6x4 pixels, 595x842 points, 600 dpi, sRGB 24-bit, 80 bytes encoded (0.9:1)\n"
        "Page 2: 6x4 pixels, 595x842 points, 600 dpi, sRGB 24-bit, 5 bytes encoded (14.4:1)\n"
        "Trailer: @PJL EOJ NAME=\"report\"\n"
        "Total: 2 pages, 144 raw bytes, 85 bytes encoded (1.7:1), " + std::to_string(job.size()) +
        " job bytes\n";
    // A file, standard input without an argument, and "-" give the same report.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{maker.dir() / "job"}, std::vector<std::string>{}, std::vector<std::string>{"-"}}) {
        RunResult run = RunProgram(JobInfoPath(), args, WithInput(job));
        EXPECT_EQ(run.out, expected);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
    }

    // Grey pages and a trailer with only its two UELs.
    std::string grey = maker.Make({white}, "ZXMonoColor=Mono\n");
    RunResult run = RunProgram(JobInfoPath(), {}, WithInput(grey));
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("PJL: @PJL SET RENDERMODE=GRAYSCALE\n"), std::string::npos);
    // The grey page has 6 x 4 = 24 raw bytes and packs into 3: the row repeat, the run code and
    // one grey byte. Comparing all the text from the first page line on also proves that an
    // untitled job gets no "Trailer:" line. If "Page 1:" is missing, substr throws and the test
    // fails.
    std::string tail = run.out.substr(run.out.find("Page 1:"));
    EXPECT_EQ(tail, "Page 1: 6x4 pixels, 595x842 points, 600 dpi, sGray 8-bit, 3 bytes encoded (8.0:1)\n"
                    "Total: 1 pages, 24 raw bytes, 3 bytes encoded (8.0:1), " +
                        std::to_string(grey.size()) + " job bytes\n");
}

}  // namespace
