// Preview choices of the inspector on jobs the real filter wrote: the page
// selection, reduced previews, and the back sides of two-sided jobs (named
// in the report; turned upright in the preview when the job is bound on the
// long edge).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "jobinfo-fixture.h"
#include "page-selection.h"

namespace {

// The pixels of `page` turned by 180 degrees.
std::vector<uint8_t> Turned(const RgbPage& page) {
    std::vector<uint8_t> out(page.rgb.size());
    std::size_t pixels = out.size() / 3;
    for (std::size_t i = 0; i < pixels; ++i) {
        std::copy_n(page.rgb.data() + (pixels - 1 - i) * 3, 3, out.data() + i * 3);
    }
    return out;
}

// The mean of every `n` x `n` block of `page`, rounded half up.
std::vector<uint8_t> BlockMeans(const RgbPage& page, int n) {
    std::vector<uint8_t> out;
    for (int by = 0; by < page.height / n; ++by) {
        for (int bx = 0; bx < page.width / n; ++bx) {
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int y = by * n; y < by * n + n; ++y) {
                    for (int x = bx * n; x < bx * n + n; ++x) sum += page.rgb[(y * page.width + x) * 3 + c];
                }
                out.push_back(static_cast<uint8_t>((sum + n * n / 2) / (n * n)));
            }
        }
    }
    return out;
}

// The RGB preview at `path`; fails the test when it cannot be read.
std::vector<uint8_t> Preview(const std::string& path, uint32_t width, uint32_t height) {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> pixels = ReadPng(path, false, w, h);
    EXPECT_FALSE(pixels.empty()) << path;
    EXPECT_EQ(w, width) << path;
    EXPECT_EQ(h, height) << path;
    return pixels;
}

// The "Page <n>: ..." lines of a report.
std::vector<std::string> PageLines(const std::string& report) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while ((at = report.find("\nPage ", at)) != std::string::npos) {
        ++at;
        lines.push_back(report.substr(at, report.find('\n', at) - at));
    }
    return lines;
}

TEST(PageSelection, ReadsListsOfPagesAndRanges) {
    struct Case {
        const char* text;
        std::vector<uint64_t> in, out;
    };
    const Case cases[] = {
        {"1-3,7", {1, 2, 3, 7}, {4, 6, 8}},
        {"5", {5}, {4, 6}},
        {"10-", {10, 11, 999999}, {9}},
        {"-2,4-4", {1, 2, 4}, {3, 5}},
        {"3,1", {1, 3}, {2}},
    };
    for (const Case& c : cases) {
        std::string error;
        auto selection = PageSelection::Parse(c.text, error);
        ASSERT_TRUE(selection) << c.text << ": " << error;
        for (uint64_t n : c.in) EXPECT_TRUE(selection->Contains(n)) << c.text << " " << n;
        for (uint64_t n : c.out) EXPECT_FALSE(selection->Contains(n)) << c.text << " " << n;
    }
    for (const char* bad : {"", "0", "1,,2", "-", "a", "1-2-3", "2-1", " 1", "1,", "+1", "99999999999999999999"}) {
        std::string error;
        EXPECT_FALSE(PageSelection::Parse(bad, error)) << bad;
        EXPECT_NE(error, "") << bad;
    }
    EXPECT_TRUE(PageSelection().Contains(12345));
}

TEST(JobInfoPreview, OnlySelectedPagesGetAPreview) {
    JobMaker maker;
    std::vector<RgbPage> pages;
    for (int i = 0; i < 5; ++i) pages.push_back(RgbPage::Mixed(30, 20, i));
    std::string job = maker.Make(pages, "");
    std::string prefix = maker.dir() / "sel";
    RunResult run = RunProgram(JobInfoPath(), {"-o", prefix, "-p", "2-3,5"}, WithInput(job));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(PageLines(run.out).size(), 5u);  // the report still covers the whole job
    for (int n = 1; n <= 5; ++n) {
        std::string name = prefix + "-00" + std::to_string(n) + ".png";
        bool selected = n == 2 || n == 3 || n == 5;
        ASSERT_EQ(std::filesystem::exists(name), selected) << name;
        if (selected) {
            EXPECT_EQ(Preview(name, 30, 20), pages[n - 1].rgb) << name;
        }
    }
}

TEST(JobInfoPreview, ReducedPreviewAveragesAreas) {
    JobMaker maker;
    RgbPage page = RgbPage::Mixed(300, 270, 1);
    std::string job = maker.Make({page}, "");
    std::string prefix = maker.dir() / "small";

    // 300x270 to 100 pixels wide: 100x90, each pixel the mean of 3x3.
    RunResult run = RunProgram(JobInfoPath(), {"-o", prefix, "-s", "100"}, WithInput(job));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Preview(prefix + "-001.png", 100, 90), BlockMeans(page, 3));

    // Uneven spans: the height follows the width, rounded.
    run = RunProgram(JobInfoPath(), {"-o" + prefix, "-s7"}, WithInput(job));
    EXPECT_EQ(run.status, 0) << run.err;
    Preview(prefix + "-001.png", 7, 6);

    // A solid page stays solid whatever the spans; a width above the page's
    // keeps the page size.
    RgbPage solid{301, 199, {}};
    for (int i = 0; i < 301 * 199; ++i) solid.rgb.insert(solid.rgb.end(), {10, 200, 77});
    std::string solidJob = maker.Make({solid}, "");
    run = RunProgram(JobInfoPath(), {"-o", prefix, "-s", "64"}, WithInput(solidJob));
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<uint8_t> expected;
    for (int i = 0; i < 64 * 42; ++i) expected.insert(expected.end(), {10, 200, 77});
    EXPECT_EQ(Preview(prefix + "-001.png", 64, 42), expected);
    run = RunProgram(JobInfoPath(), {"-o", prefix, "-s", "5000"}, WithInput(solidJob));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Preview(prefix + "-001.png", 301, 199), solid.rgb);
}

TEST(JobInfoPreview, LongEdgeBackSidesAreNamedAndShownUpright) {
    JobMaker maker;
    std::vector<RgbPage> pages = {RgbPage::Mixed(300, 270, 0), RgbPage::Mixed(300, 270, 1),
                                  RgbPage::Mixed(300, 270, 2)};
    std::string job = maker.Make(pages, "ZXDuplex=DuplexNoTumble\n");
    std::string prefix = maker.dir() / "duplex";

    // Bound on the long edge: the filter turned page 2; its preview shows
    // it as the reader holds the sheet, at full size and reduced.
    RunResult run = RunProgram(JobInfoPath(), {"-b", "long", "-o", prefix}, WithInput(job));
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = PageLines(run.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].ends_with(", front side")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with(", back side (turned 180 degrees)")) << lines[1];
    EXPECT_TRUE(lines[2].ends_with(", front side")) << lines[2];
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Preview(prefix + "-00" + std::to_string(i + 1) + ".png", 300, 270), pages[i].rgb) << i;
    }
    run = RunProgram(JobInfoPath(), {"-b", "long", "-o", prefix, "-s", "100", "-p", "2"}, WithInput(job));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Preview(prefix + "-002.png", 100, 90), BlockMeans(pages[1], 3));

    // Binding not given: the job cannot tell, the line says so and the
    // preview shows the side as the job holds it.
    run = RunProgram(JobInfoPath(), {"-o", prefix, "-p", "2"}, WithInput(job));
    EXPECT_EQ(run.status, 0) << run.err;
    lines = PageLines(run.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[1].ends_with(", back side (turned 180 degrees if bound on the long edge)")) << lines[1];
    EXPECT_EQ(Preview(prefix + "-002.png", 300, 270), Turned(pages[1]));

    // Short edge: nothing is turned.
    std::string shortJob = maker.Make(pages, "ZXDuplex=DuplexTumble\n");
    run = RunProgram(JobInfoPath(), {"-b", "short", "-o", prefix, "-p", "2"}, WithInput(shortJob));
    EXPECT_EQ(run.status, 0) << run.err;
    lines = PageLines(run.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[1].ends_with(", back side")) << lines[1];
    EXPECT_EQ(Preview(prefix + "-002.png", 300, 270), pages[1].rgb);

    // One-sided jobs have no sides in the report, whatever the binding.
    run = RunProgram(JobInfoPath(), {"-b", "long"}, WithInput(maker.Make(pages, "")));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find(" side"), std::string::npos) << run.out;
}

TEST(JobInfoPreview, SidesCountPrintedPagesOnly) {
    // A skipped blank page is not a side: the first printed page is a front
    // side and the second, the turned one, a back side.
    JobMaker maker;
    RgbPage white{300, 270, std::vector<uint8_t>(300 * 270 * 3, 255)};
    std::vector<RgbPage> pages = {white, RgbPage::Mixed(300, 270, 1), RgbPage::Mixed(300, 270, 2)};
    std::string job = maker.Make(pages, "ZXDuplex=DuplexNoTumble\nZXSkipBlank=ON\n");
    std::string prefix = maker.dir() / "skip";
    RunResult run = RunProgram(JobInfoPath(), {"-b", "long", "-o", prefix}, WithInput(job));
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = PageLines(run.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with(", front side")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with(", back side (turned 180 degrees)")) << lines[1];
    EXPECT_EQ(Preview(prefix + "-001.png", 300, 270), pages[1].rgb);
    EXPECT_EQ(Preview(prefix + "-002.png", 300, 270), pages[2].rgb);
}

}  // namespace
