// The inspector on jobs that the real filter ended on a cancel: SIGTERM in
// the pass of a chosen page gives each shape such a job can take, and each
// is read to its end, its pages reported and previewed, the place of its
// padding named, with status 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

#include "jobinfo-fixture.h"

namespace {

constexpr std::size_t kPadding = 5768;
constexpr std::size_t kPageHeader = 1796;
const std::string kEnterLine = "@PJL ENTER LANGUAGE=PWGRASTER\n";

// 'A': a 6x4 page of 24 different pixels (four literal rows, 80 bytes
// encoded); 'W': a white one (one row group, 5 bytes).
RgbPage InputPage(char kind) {
    RgbPage page{6, 4, std::vector<uint8_t>(72, 255)};
    if (kind == 'A') {
        for (int i = 0; i < 72; ++i) page.rgb[i] = static_cast<uint8_t>(i);
    }
    return page;
}

std::string PageLine(uint64_t number, char kind) {
    return "Page " + std::to_string(number) + ": 6x4 pixels, 595x842 points, 600 dpi, sRGB 24-bit, " +
           (kind == 'A' ? "80 bytes encoded (0.9:1)\n" : "5 bytes encoded (14.4:1)\n");
}

std::string CancelText(uint64_t offset) {
    return "5768 zero bytes at byte " + std::to_string(offset) + " (cancel padding)";
}

struct CancelCase {
    const char* name;
    const char* input;     // the pages fed, 'A' or 'W' each
    std::size_t cancelIn;  // the page whose pass SIGTERM cancels
    const char* settings;
    // What the job holds after its PJL header: 'S' the sync word, 'Z' the
    // padding, 'A' or 'W' a page, 'T' the trailer.
    const char* shape;
    const char* total;  // the total line without its job bytes
};

// The filter sends a page when the next one is finished, and the last one
// it finished after the padding; the sync word goes with the first page
// file. A page skipped as blank sends nothing (page 1's file then holds
// just the sync word).
constexpr CancelCase kCases[] = {
    {"InFirstPage", "A", 1, "", "ZT", "0 pages, 0 raw bytes, 0 bytes encoded (0.0:1)"},
    {"InSecondPage", "AW", 2, "", "ZSAT", "1 pages, 72 raw bytes, 80 bytes encoded (0.9:1)"},
    {"InThirdPage", "AWA", 3, "", "SAZWT", "2 pages, 144 raw bytes, 85 bytes encoded (1.7:1)"},
    {"AfterBlankFirstPage", "WA", 2, "ZXSkipBlank=ON\n", "ZST", "0 pages, 0 raw bytes, 0 bytes encoded (0.0:1)"},
    {"AfterBlankSecondPage", "AWA", 3, "ZXSkipBlank=ON\n", "SAZT", "1 pages, 72 raw bytes, 80 bytes encoded (0.9:1)"},
    {"ThirdPageAfterBlankFirst", "WAA", 3, "ZXSkipBlank=ON\n", "SZAT",
     "1 pages, 72 raw bytes, 80 bytes encoded (0.9:1)"},
};

void PrintTo(const CancelCase& c, std::ostream* out) { *out << c.name; }

class CancelTest : public ::testing::TestWithParam<CancelCase> {};

TEST_P(CancelTest, IsReadToItsEndWithPagesPaddingAndStatus1) {
    const CancelCase& c = GetParam();
    std::vector<RgbPage> input;
    for (char kind : std::string_view(c.input)) input.push_back(InputPage(kind));
    JobMaker maker;
    const std::string job = maker.MakeCancelled(input, c.cancelIn, c.settings, "cancel");
    const std::size_t enter = job.find(kEnterLine);
    ASSERT_NE(enter, std::string::npos);

    // Walk the expected shape over the job's bytes, building the report.
    std::string report;
    std::vector<char> pages;
    uint64_t at = enter + kEnterLine.size(), padding = 0;
    std::size_t pagesBefore = 0;
    for (char part : std::string_view(c.shape)) {
        ASSERT_LE(at, job.size()) << "the job ends before its '" << part << "'";
        switch (part) {
            case 'S':
                EXPECT_EQ(job.substr(at, 4), "RaS2") << at;
                at += 4;
                break;
            case 'Z':
                EXPECT_EQ(job.substr(at, kPadding), std::string(kPadding, '\0')) << at;
                padding = at;
                pagesBefore = pages.size();
                report += "Cancelled: " + CancelText(at) + "\n";
                at += kPadding;
                break;
            case 'T':
                EXPECT_EQ(job.substr(at), TrailerFor("cancel"));
                report += "Trailer: @PJL EOJ NAME=\"cancel\"\n";
                at += TrailerFor("cancel").size();
                break;
            default:
                EXPECT_EQ(job.substr(at, 9), "PwgRaster") << at;
                pages.push_back(part);
                report += PageLine(pages.size(), part);
                at += kPageHeader + (part == 'A' ? 80 : 5);
                break;
        }
    }
    ASSERT_EQ(at, job.size());
    report += "Total: " + std::string(c.total) + ", " + std::to_string(job.size()) + " job bytes\n";

    const std::string prefix = maker.dir() / "p";
    RunResult run = RunProgram(JobInfoPath(), {"-o", prefix}, WithInput(job));
    EXPECT_TRUE(run.out.starts_with("PJL: @PJL \n")) << run.out;
    const std::size_t tail = run.out.find("PJL: " + kEnterLine);
    ASSERT_NE(tail, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(tail + 5 + kEnterLine.size()), report);
    EXPECT_EQ(run.err, "zxjobinfo: job cancelled: " + CancelText(padding) + "\n");
    EXPECT_EQ(run.status, 1);
    // Each page it holds has its preview, the one after the padding too.
    for (std::size_t i = 0; i < pages.size(); ++i) {
        uint32_t width = 0, height = 0;
        std::string name = prefix + "-00" + std::to_string(i + 1) + ".png";
        EXPECT_EQ(ReadPng(name, false, width, height), InputPage(pages[i]).rgb) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(prefix + "-00" + std::to_string(pages.size() + 1) + ".png"));

    // The reader hands the padding to its sink between the pages around it,
    // and ends the job.
    CollectSink sink;
    JobResult result = ReadFromMemory(job, sink);
    EXPECT_EQ(result.status, JobStatus::kCancelled);
    EXPECT_EQ(result.message, "job cancelled: " + CancelText(padding));
    EXPECT_EQ(sink.padding, std::optional<uint64_t>(padding));
    EXPECT_EQ(sink.pagesBeforePadding, pagesBefore);
    EXPECT_EQ(sink.totals.cancelPadding, std::optional<uint64_t>(padding));
    EXPECT_EQ(sink.infos.size(), pages.size());
    EXPECT_TRUE(sink.ended);
    EXPECT_EQ(sink.aborts, 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, CancelTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
