// The printer application end to end: a private server, an xy100 printer on
// a file device, jobs sent with ipptool, and each output read back with
// zxjobinfo and libcups and compared with the job zxfilter writes itself.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <thread>

#include "cups-filter.h"
#include "cups-test-support.h"
#include "filter-fixture.h"
#include "page-content.h"
#include "printer-app-fixture.h"
#include "progressive-jpeg.h"
#include "test-documents.h"
#include "unique-handle.h"

namespace {

constexpr long kA4Width = 1240, kA4Height = 1754;  // A4 at kTestDpi

// The pixels of a 24-bit page that are the red of the test images.
long RedPixels(const DecodedPage& page) {
    long red = 0;
    for (std::size_t at = 0; at + 2 < page.pixels.size(); at += 3) {
        red += page.pixels[at] > 200 && page.pixels[at + 1] < 60 && page.pixels[at + 2] < 60;
    }
    return red;
}

class PrinterAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (GhostscriptPath().empty() || FindTool("ipptool").empty()) {
            GTEST_SKIP() << "Ghostscript or ipptool is not installed";
        }
        std::string error = app.Start();
        ASSERT_EQ(error, "");
        ASSERT_EQ(app.AddPrinter("xy"), "");
    }

    // The one job file on the printer's device.
    std::string Output() {
        std::vector<std::string> files = app.Outputs("xy");
        EXPECT_EQ(files.size(), 1u);
        return files.empty() ? std::string() : ReadFileBytes(files.front());
    }

    void ClearOutputs() {
        for (const std::string& file : app.Outputs("xy")) std::filesystem::remove(file);
    }

    PrinterApp app;
    TempDir work;
};

TEST_F(PrinterAppTest, PdfIsExactlyTheJobZxfilterWritesForTheSameSettings) {
    std::string pdf = MakeTestPdf(work.path(), "report.pdf", 3);
    JobEnd end = app.Print("xy", pdf, "application/pdf",
                           {{"keyword", "sides", "two-sided-long-edge"},
                            {"keyword", "print-color-mode", "monochrome"},
                            {"integer", "copies", "2"},
                            {"keyword", "multiple-document-handling", "separate-documents-uncollated-copies"},
                            {"boolean", "toner-save-mode", "true"},
                            {"integer", "brightness", "5"}},
                           "Report");
    ASSERT_EQ(end.state, "completed") << end.log << app.Log();
    std::string job = Output();

    // The same pages and settings straight through zxfilter.
    std::string ppm = RenderPpm(pdf, work / "pages.ppm", kTestDpi, kA4Width, kA4Height);
    std::string rc = ModelRc("Copies=2\nZXMonoColor=Mono\nTonerSaveMode=ON\nBrightness=5\nZXDuplex=DuplexNoTumble");
    std::string direct = DirectJob(work.path(), app.Path("data"), ppm, rc, kTestDpi, "erin",
                                   PrinterJobTitle(end.id, "Report"));
    EXPECT_EQ(job.size(), direct.size());
    EXPECT_TRUE(job == direct) << "the printer's job differs from zxfilter's";

    RunResult info = JobInfo(app.Outputs("xy").front());
    EXPECT_EQ(info.status, 0) << info.out << info.err;
    for (const char* line : {"PJL: @PJL SET DUPLEX=ON\n", "PJL: @PJL SET RENDERMODE=GRAYSCALE\n",
                             "PJL: @PJL SET ECONOMODE=ON\n", "PJL: @PJL SET PAPER=A4\n",
                             "PJL: @PJL SET USERNAME=\"erin\"\n", "Total: 8 pages"}) {
        EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
    }
    // Three pages, two uncollated two-sided copies: whole sheets 1,2,1,2,
    // then 3 with a white back side, twice.
    Job parsed = ParseJob(job);
    ASSERT_EQ(parsed.pages.size(), 8u);
    for (const DecodedPage& page : parsed.pages) {
        EXPECT_EQ(page.width, kA4Width);
        EXPECT_EQ(page.height, kA4Height);
        EXPECT_EQ(page.bitsPerPixel, 8u) << "a grey job has one byte per pixel";
    }
    EXPECT_EQ(app.LeftoverFiles(), std::vector<std::string>{});
}

TEST_F(PrinterAppTest, JpegPrintsColourPagesAtThePaperInfoSizeWithZxfiltersCopies) {
    std::string jpeg = MakeTestJpeg(work.path(), "photo.jpg", 400, 300);
    JobEnd end = app.Print("xy", jpeg, "image/jpeg",
                           {{"keyword", "print-color-mode", "color"},
                            {"integer", "copies", "2"},
                            {"keyword", "multiple-document-handling", "separate-documents-uncollated-copies"}},
                           "Photo");
    ASSERT_EQ(end.state, "completed") << end.log << app.Log();
    std::string job = Output();
    RunResult info = JobInfo(app.Outputs("xy").front());
    EXPECT_EQ(info.status, 0) << info.out << info.err;
    EXPECT_NE(info.out.find("PJL: @PJL SET RENDERMODE=COLOR\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Page 1: 1240x1754 pixels, 595x842 points"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("sRGB 24-bit"), std::string::npos) << info.out;
    // Uncollated copies are zxfilter's: the page goes to it once, Copies=2.
    EXPECT_NE(info.out.find("Total: 2 pages"), std::string::npos) << info.out;
    Job parsed = ParseJob(job);
    ASSERT_EQ(parsed.pages.size(), 2u);
    EXPECT_TRUE(parsed.pages[0] == parsed.pages[1]);
    const DecodedPage& page = parsed.pages.front();
    EXPECT_EQ(page.bitsPerPixel, 24u);
    // Somewhere on the page there is the red of the photo.
    EXPECT_GT(RedPixels(page), 0);
}

TEST_F(PrinterAppTest, PngPrintsOnePageWithTheImageOnIt) {
    MakeImage(work / "blue.png", "png16m", 300, 200, "%!PS\n0 0 1 setrgbcolor 0 0 300 200 rectfill showpage\n");
    JobEnd end = app.Print("xy", work / "blue.png", "image/png", {}, "Blue");
    ASSERT_EQ(end.state, "completed") << end.log << app.Log();
    Job parsed = ParseJob(Output());
    ASSERT_EQ(parsed.pages.size(), 1u);
    const DecodedPage& page = parsed.pages.front();
    EXPECT_EQ(page.width, kA4Width);
    EXPECT_EQ(page.height, kA4Height);
    // The middle of the page is the image's blue.
    std::size_t middle = (static_cast<std::size_t>(page.height / 2) * page.width + page.width / 2) * 3;
    ASSERT_EQ(page.bitsPerPixel, 24u);
    EXPECT_LT(page.pixels[middle], 40);
    EXPECT_GT(page.pixels[middle + 2], 200);
}

TEST_F(PrinterAppTest, PwgRasterRowsReachZxfilterUnchanged) {
    std::string pdf = MakeTestPdf(work.path(), "two.pdf", 2);
    std::string ppm = RenderPpm(pdf, work / "two.ppm", kTestDpi, kA4Width, kA4Height);
    std::string pwg = MakePwg(ppm, work / "two.pwg", "srgb-8", kTestDpi);
    JobEnd end = app.Print("xy", pwg, "image/pwg-raster",
                           {{"keyword", "sides", "two-sided-short-edge"},
                            {"keyword", "media", "iso_a4_210x297mm"},
                            {"integer", "copies", "3"}},
                           "Raster");
    ASSERT_EQ(end.state, "completed") << end.log << app.Log();
    std::string job = Output();
    RunResult info = JobInfo(app.Outputs("xy").front());
    EXPECT_EQ(info.status, 0) << info.out << info.err;
    EXPECT_NE(info.out.find("PJL: @PJL SET DUPLEX=ON\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Total: 6 pages"), std::string::npos) << info.out;
    std::string direct = DirectJob(work.path(), app.Path("data"), ppm, ModelRc("Copies=3\nZXDuplex=DuplexTumble"),
                                   kTestDpi, "erin", PrinterJobTitle(end.id, "Raster"));
    EXPECT_TRUE(job == direct) << "the printer's job differs from zxfilter's on the same rows";
    // Two pages, three uncollated two-sided copies: the sheet 1,2 three times.
    Job parsed = ParseJob(job);
    ASSERT_EQ(parsed.pages.size(), 6u);
    EXPECT_EQ(parsed.pages[0].width, kA4Width);
    EXPECT_EQ(parsed.pages[0].height, kA4Height);
}

// `page` turned by 180 degrees, as a back side of a two-sided job prints.
DecodedPage Turned(const DecodedPage& page) {
    DecodedPage turned = page;
    const std::size_t bytes = std::max(1u, page.bitsPerPixel / 8);
    const std::size_t count = page.pixels.size() / bytes;
    for (std::size_t i = 0; i < count; ++i) {
        std::copy_n(page.pixels.begin() + static_cast<std::ptrdiff_t>((count - 1 - i) * bytes), bytes,
                    turned.pixels.begin() + static_cast<std::ptrdiff_t>(i * bytes));
    }
    return turned;
}

// The page numbers (1-based; 0 for a white side) of `pages`, each found
// among `references`, the document's pages printed once, as they are or
// turned (a back side); -1 for a page that is none of them.
std::vector<int> PageNumbers(const std::vector<DecodedPage>& pages, const std::vector<DecodedPage>& references) {
    std::vector<int> numbers;
    for (const DecodedPage& page : pages) {
        const DecodedPage turned = Turned(page);
        auto found = std::find_if(references.begin(), references.end(),
                                  [&](const DecodedPage& reference) { return reference == page || reference == turned; });
        bool white = std::all_of(page.pixels.begin(), page.pixels.end(), [](uint8_t value) { return value == 0xFF; });
        numbers.push_back(found != references.end() ? static_cast<int>(found - references.begin()) + 1 : white ? 0 : -1);
    }
    return numbers;
}

// Copies are collated unless the job asks for uncollated ones: the printer
// advertises collated copies as its default, and phones send only copies.
// Two-sided, each collated copy starts on a front side.
TEST_F(PrinterAppTest, CopiesAreCollatedUnlessTheJobAsksOtherwise) {
    std::string pdf = MakeTestPdf(work.path(), "three.pdf", 3);
    std::string pwg = MakePwg(RenderPpm(pdf, work / "three.ppm", kTestDpi, kA4Width, kA4Height), work / "three.pwg",
                              "srgb-8", kTestDpi);
    // The document's pages, printed once.
    auto printOnce = [&](const std::string& file, const std::string& format) {
        ClearOutputs();
        JobEnd end = app.Print("xy", file, format, {}, "Once");
        EXPECT_EQ(end.state, "completed") << end.log << app.Log();
        return ParseJob(Output()).pages;
    };
    const std::vector<DecodedPage> pdfPages = printOnce(pdf, "application/pdf");
    const std::vector<DecodedPage> pwgPages = printOnce(pwg, "image/pwg-raster");
    ASSERT_EQ(pdfPages.size(), 3u);
    ASSERT_EQ(pwgPages.size(), 3u);
    ASSERT_FALSE(pdfPages[0] == pdfPages[1]);
    const JobAttr uncollated{"keyword", "multiple-document-handling", "separate-documents-uncollated-copies"};
    const JobAttr twoSided{"keyword", "sides", "two-sided-long-edge"};
    struct Case {
        const char* name;
        bool raster;
        std::vector<JobAttr> attrs;
        std::vector<int> pages;
    };
    const Case cases[] = {
        {"PDF, copies alone", false, {{"integer", "copies", "3"}}, {1, 2, 3, 1, 2, 3, 1, 2, 3}},
        {"PDF, page-ranges and copies", false, {{"integer", "copies", "2"}, {"rangeOfInteger", "page-ranges", "2-3"}},
         {2, 3, 2, 3}},
        {"PDF, uncollated asked for", false, {{"integer", "copies", "2"}, uncollated}, {1, 1, 2, 2, 3, 3}},
        {"PDF, two-sided copies", false, {{"integer", "copies", "2"}, twoSided}, {1, 2, 3, 0, 1, 2, 3}},
        {"PWG raster, copies alone", true, {{"integer", "copies", "2"}}, {1, 2, 3, 1, 2, 3}},
        {"PWG raster, uncollated asked for", true, {{"integer", "copies", "2"}, uncollated}, {1, 1, 2, 2, 3, 3}},
    };
    for (const Case& c : cases) {
        ClearOutputs();
        JobEnd end = app.Print("xy", c.raster ? pwg : pdf, c.raster ? "image/pwg-raster" : "application/pdf", c.attrs,
                               "Copies");
        ASSERT_EQ(end.state, "completed") << c.name << "\n" << end.log << app.Log();
        EXPECT_EQ(PageNumbers(ParseJob(Output()).pages, c.raster ? pwgPages : pdfPages), c.pages) << c.name;
    }
}

// print-scaling and orientation-requested, judged by where the content of
// the page that came out lies: a landscape photo (dark, its top-left corner
// red) turned onto the portrait page unless an orientation is asked for,
// fitted into the printable area, filling the page or at its own size; a
// small PDF page at its own size, fitted or filling the page.
TEST_F(PrinterAppTest, PrintScalingAndOrientationPlaceTheDocumentOnThePage) {
    // A 400 x 200 photo at 72 dpi, dark with a red square in its top-left
    // corner; the same as PNG; an A6 PDF page, dark all over.
    MakeImage(work / "photo.jpg", "jpeg", 400, 200, kLandscapePhoto);
    MakeImage(work / "photo.png", "png16m", 400, 200, kLandscapePhoto);
    // A photo of the page's shape, landscape (420 x 297), dark all over.
    MakeImage(work / "a4.jpg", "jpeg", 420, 297, "%!PS\n0 setgray 0 0 420 297 rectfill showpage\n");
    MakePdf("%!PS\n<< /PageSize [298 420] >> setpagedevice 0 setgray 0 0 298 420 rectfill showpage\n", work / "a6.pdf");
    // The printable area is the page less 12 points (25 pixels) a side.
    constexpr double kMargin = 25, kAreaW = kA4Width - 2 * kMargin, kAreaH = kA4Height - 2 * kMargin;
    constexpr double kPhotoFit = std::min(kAreaW / 200, kAreaH / 400);  // turned: 200 x 400
    constexpr double kA6 = 150.0 / 72;                                  // A6 points to pixels
    constexpr double kA6Fit = std::min(kAreaW / (298 * kA6), kAreaH / (420 * kA6));
    // The red corner: top-left of the content, or where a turn takes it.
    enum class Corner { kTopLeft, kTopRight, kBottomLeft, kNone };
    struct Case {
        const char* name;
        std::string file, format;
        std::vector<JobAttr> attrs;
        double width, height;  // the content's size on the page, centred
        Corner red;
    };
    // orientation-requested by number (ipptool knows no names for it): 3
    // portrait, 5 reverse-landscape.
    const JobAttr portrait{"enum", "orientation-requested", "3"};
    const Case cases[] = {
        {"JPEG, nothing asked: turned, fitted", work / "photo.jpg", "image/jpeg", {}, 200 * kPhotoFit,
         400 * kPhotoFit, Corner::kBottomLeft},
        {"PNG, nothing asked: turned, fitted", work / "photo.png", "image/png", {}, 200 * kPhotoFit, 400 * kPhotoFit,
         Corner::kBottomLeft},
        {"JPEG, portrait, fit", work / "photo.jpg", "image/jpeg", {portrait, {"keyword", "print-scaling", "fit"}},
         kAreaW, kAreaW / 2, Corner::kTopLeft},
        {"JPEG, portrait, fill", work / "photo.jpg", "image/jpeg", {portrait, {"keyword", "print-scaling", "fill"}},
         kA4Width, kA4Height, Corner::kNone},
        {"JPEG, portrait, none: 72 dpi", work / "photo.jpg", "image/jpeg",
         {portrait, {"keyword", "print-scaling", "none"}}, 400 * 150.0 / 72, 200 * 150.0 / 72, Corner::kTopLeft},
        {"JPEG, reverse-landscape, fit", work / "photo.jpg", "image/jpeg",
         {{"enum", "orientation-requested", "5"}, {"keyword", "print-scaling", "fit"}},
         200 * kPhotoFit, 400 * kPhotoFit, Corner::kTopRight},
        {"PDF A6, none", work / "a6.pdf", "application/pdf", {{"keyword", "print-scaling", "none"}}, 298 * kA6,
         420 * kA6, Corner::kNone},
        {"PDF A6, fit", work / "a6.pdf", "application/pdf", {{"keyword", "print-scaling", "fit"}}, 298 * kA6 * kA6Fit,
         420 * kA6 * kA6Fit, Corner::kNone},
        {"PDF A6, auto: fitted", work / "a6.pdf", "application/pdf", {}, 298 * kA6 * kA6Fit, 420 * kA6 * kA6Fit,
         Corner::kNone},
        {"PDF A6, fill", work / "a6.pdf", "application/pdf", {{"keyword", "print-scaling", "fill"}}, kA4Width,
         kA4Height, Corner::kNone},
        {"PDF A6, auto-fit: it fits as it is", work / "a6.pdf", "application/pdf",
         {{"keyword", "print-scaling", "auto-fit"}}, 298 * kA6, 420 * kA6, Corner::kNone},
        {"JPEG of the page's shape, auto: turned, filling the page", work / "a4.jpg", "image/jpeg", {}, kA4Width,
         kA4Height, Corner::kNone},
        {"JPEG, portrait, auto-fit: it fits at 72 dpi", work / "photo.jpg", "image/jpeg",
         {portrait, {"keyword", "print-scaling", "auto-fit"}}, 400 * 150.0 / 72, 200 * 150.0 / 72, Corner::kTopLeft},
    };
    constexpr long kSlack = 3;  // pixels of rounding and of JPEG's blur
    auto check = [&](PrinterApp& server, const Case& c, const std::string& renderer) {
        for (const std::string& file : server.Outputs("xy")) std::filesystem::remove(file);
        JobEnd end = server.Print("xy", c.file, c.format, c.attrs, "Placed");
        ASSERT_EQ(end.state, "completed") << c.name << renderer << "\n" << end.log << server.Log();
        std::vector<std::string> outputs = server.Outputs("xy");
        ASSERT_EQ(outputs.size(), 1u) << c.name << renderer;
        std::vector<DecodedPage> pages = ParseJob(ReadFileBytes(outputs.front())).pages;
        ASSERT_EQ(pages.size(), 1u) << c.name << renderer;
        const Content content = ContentOf(pages.front());
        const double left = (kA4Width - c.width) / 2, top = (kA4Height - c.height) / 2;
        EXPECT_NEAR(content.left, std::max(0.0, left), kSlack) << c.name << renderer;
        EXPECT_NEAR(content.right, std::min<double>(kA4Width, left + c.width) - 1, kSlack) << c.name << renderer;
        EXPECT_NEAR(content.top, std::max(0.0, top), kSlack) << c.name << renderer;
        EXPECT_NEAR(content.bottom, std::min<double>(kA4Height, top + c.height) - 1, kSlack) << c.name << renderer;
        // The red square: in the corner of the content it was turned to.
        if (c.red == Corner::kNone) return;
        const long midX = (content.left + content.right) / 2, midY = (content.top + content.bottom) / 2;
        const bool atLeft = content.redX < midX, atTop = content.redY < midY;
        EXPECT_TRUE(content.redX >= 0 && atLeft == (c.red != Corner::kTopRight) &&
                    atTop == (c.red != Corner::kBottomLeft))
            << c.name << ": red at " << content.redX << "," << content.redY << " of " << content.left << ","
            << content.top << "-" << content.right << "," << content.bottom;
    };
    for (const Case& c : cases) check(app, c, "");
    // The PDF pages again with the gs program in place of zxrender.
    PrinterApp gsApp;
    gsApp.serverEnv = {{"ZXCUPS_RENDER", "gs"}};
    ASSERT_EQ(gsApp.Start(), "");
    ASSERT_EQ(gsApp.AddPrinter("xy"), "");
    for (const Case& c : cases) {
        if (c.format == "application/pdf") check(gsApp, c, " (gs)");
    }
}

// A cancel that comes right after the job was submitted, whatever the job
// is doing then, ends it as cancelled, never as a document error.
TEST_F(PrinterAppTest, CancelRightAfterSubmittingEndsTheJobAsCancelled) {
    std::string pdf = MakeTestPdf(work.path(), "long.pdf", 200);
    for (int run = 0; run < 4; ++run) {
        int id = app.Submit("xy", pdf, "application/pdf", "Soon");
        ASSERT_GT(id, 0);
        RunResult cancel = app.Ipptool(app.PrinterUri("xy"),
                                       IppRequest("Cancel", "Cancel-Job", " ATTR integer job-id " + std::to_string(id) +
                                                                              "\n STATUS successful-ok"));
        EXPECT_EQ(cancel.status, 0) << cancel.out;
        JobEnd end;
        ASSERT_TRUE(WaitUntil([&] {
            end = app.JobStatus("xy", id);
            return end.state == "canceled" || end.state == "completed" || end.state == "aborted";
        }));
        EXPECT_EQ(end.state, "canceled") << "run " << run << "\n" << end.log << app.Log();
    }
}

TEST_F(PrinterAppTest, CancelHalfWayEndsTheJobWellFormedAndLeavesNoFiles) {
    std::string pdf = MakeTestPdf(work.path(), "long.pdf", 200);
    int id = app.Submit("xy", pdf, "application/pdf", "Long");
    ASSERT_GT(id, 0);
    // Wait until pages are going through, then cancel.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::regex printed("job-impressions-completed \\(integer\\) = ([0-9]+)");
    bool started = false;
    while (!started && std::chrono::steady_clock::now() < deadline) {
        JobEnd status = app.JobStatus("xy", id);
        std::smatch match;
        started = std::regex_search(status.log, match, printed) && std::stoi(match[1]) >= 2;
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(started) << app.Log();
    RunResult cancel = app.Ipptool(app.PrinterUri("xy"),
                                   IppRequest("Cancel", "Cancel-Job", " ATTR integer job-id " + std::to_string(id) +
                                                                          "\n STATUS successful-ok"));
    EXPECT_EQ(cancel.status, 0) << cancel.out;
    JobEnd end;
    while (std::chrono::steady_clock::now() < deadline) {
        end = app.JobStatus("xy", id);
        if (end.state == "canceled" || end.state == "completed" || end.state == "aborted") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(end.state, "canceled") << end.log;
    std::string job = Output();
    EXPECT_TRUE(EndsWithTrailerOf(job, "Long")) << job.size();
    EXPECT_NE(job.find("@PJL ENTER LANGUAGE=PWGRASTER\n"), std::string::npos);
    RunResult info = JobInfo(app.Outputs("xy").front());
    EXPECT_EQ(info.out.find("Page 200:"), std::string::npos) << "the job ran to its end";
    EXPECT_EQ(app.LeftoverFiles(), std::vector<std::string>{});
    // zxfilter's own page files are gone too.
    std::smatch pid;
    std::string log = app.Log();
    ASSERT_TRUE(std::regex_search(log, pid, std::regex("zxfilter \\(pid ([0-9]+)\\)")));
    for (const auto& entry : std::filesystem::directory_iterator("/tmp")) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("ec_tmppage_" + pid[1].str() + "_"));
    }
}

// Sends raw bytes to the server's IPP port and reads until it closes or
// answers. Returns what came back.
std::string SendRaw(int port, const std::string& bytes) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return "(no connection)";
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the server may stop reading a request it refuses
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd.get(), SHUT_WR);
    std::string reply;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd.get(), buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
    return reply;
}

TEST_F(PrinterAppTest, BadInputEndsOnlyThatJobAndTheNextJobPrints) {
    std::string good = MakeTestPdf(work.path(), "good.pdf", 1);
    std::string pdfBytes = ReadFileBytes(good);
    WriteFileBytes(work / "truncated.pdf", pdfBytes.substr(0, pdfBytes.size() / 3));
    std::string jpeg = ReadFileBytes(MakeTestJpeg(work.path(), "ok.jpg", 200, 100));
    std::string badJpeg = jpeg.substr(0, 200) + std::string(4000, '\x5a');
    WriteFileBytes(work / "bad.jpg", badJpeg);
    WriteFileBytes(work / "random.bin", std::string(5000, '\x17'));
    std::string ppm = RenderPpm(good, work / "good.ppm", kTestDpi, kA4Width, kA4Height);
    std::string pwg = ReadFileBytes(MakePwg(ppm, work / "good.pwg", "srgb-8", kTestDpi));
    WriteFileBytes(work / "truncated.pwg", pwg.substr(0, pwg.size() / 2));
    // A header that claims a page of 25000 x 25000 pixels (width, height
    // and bytes per line, big-endian), over the first page's rows.
    std::string hugePage = pwg;
    for (auto [offset, value] : {std::pair<std::size_t, uint32_t>{372, 25000}, {376, 25000}, {392, 75000}}) {
        for (int i = 0; i < 4; ++i) hugePage[offset + i] = static_cast<char>(value >> (24 - 8 * i));
    }
    WriteFileBytes(work / "huge.pwg", hugePage);
    WriteFileBytes(work / "bad.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3000, '\x33'));

    // PAPPL reads PWG raster itself, and ends one cut inside its header or
    // with a header it cannot use as aborted-by-system.
    WriteFileBytes(work / "program.ps", "%!PS\n0 0 100 100 rectfill showpage\n");
    struct Case {
        std::string file, format, reason = "document-format-error", message = "";
    };
    const Case cases[] = {
        // Typed by its first bytes, as PostScript, which the printer does not run.
        {work / "program.ps", "application/octet-stream", "document-format-error",
         "The document is PostScript, which the printer does not take; print it as PDF"},
        {work / "truncated.pdf", "application/pdf"},
        {work / "bad.jpg", "image/jpeg"},
        {work / "random.bin", "application/octet-stream"},
        {work / "truncated.pwg", "image/pwg-raster", "aborted-by-system"},
        {work / "huge.pwg", "image/pwg-raster", "aborted-by-system"},
        {work / "bad.png", "image/png"},
    };
    for (const Case& c : cases) {
        JobEnd end = app.Print("xy", c.file, c.format, {}, "Bad");
        EXPECT_EQ(end.state, "aborted") << c.file << "\n" << end.log;
        EXPECT_NE(end.reasons.find(c.reason), std::string::npos) << c.file << "\n" << end.log;
        if (!c.message.empty()) {
            EXPECT_EQ(end.message, c.message) << c.file;
        }
        EXPECT_EQ(app.LeftoverFiles(), std::vector<std::string>{}) << c.file;
    }
    // A format the printer does not take: PAPPL accepts the job and ends it.
    WriteFileBytes(work / "note.txt", "hello\n");
    JobEnd text = app.Print("xy", work / "note.txt", "text/plain", {}, "Text");
    EXPECT_EQ(text.state, "aborted") << text.log;
    EXPECT_FALSE(text.reasons.empty()) << text.log;

    // Hostile requests: a malformed IPP message and one that claims a huge
    // body; the server refuses them and goes on.
    std::string malformed = std::string("\x02\x00\x00\x02\x00\x00\x00\x01\x01\x47\xff\xff", 12) + std::string(300, 'A');
    SendRaw(app.port(), "POST /ipp/print/xy HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/ipp\r\n"
                        "Content-Length: " + std::to_string(malformed.size()) + "\r\n\r\n" + malformed);
    std::string huge(4 << 20, '\x44');
    SendRaw(app.port(), "POST /ipp/print/xy HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/ipp\r\n"
                        "Content-Length: 4294967296000\r\n\r\n" + huge);

    ClearOutputs();
    JobEnd end = app.Print("xy", good, "application/pdf", {}, "Good");
    ASSERT_EQ(end.state, "completed") << end.log << app.Log();
    RunResult info = JobInfo(app.Outputs("xy").front());
    EXPECT_EQ(info.status, 0) << info.out << info.err;
    EXPECT_NE(info.out.find("Total: 1 page"), std::string::npos) << info.out;
    RunResult state = app.Ipptool(app.PrinterUri("xy"),
                                  IppRequest("State", "Get-Printer-Attributes",
                                             " STATUS successful-ok\n EXPECT printer-state WITH-VALUE 3"));
    EXPECT_EQ(state.status, 0) << state.out;
}

// The most memory a server's process has taken (VmHWM), in KiB; 0 when
// it cannot be read.
long PeakMemoryKib(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    return 0;
}

// A progressive JPEG, which libjpeg decodes only with all of its
// coefficients in memory, is refused before any is decoded when they would
// take more than the bound (16384 x 16384 grey: 512 MiB): the job is
// aborted with a message saying so, nothing is left, and the server's
// memory stays small. One within the bound prints.
TEST_F(PrinterAppTest, AProgressiveJpegIsDecodedOnlyWithinTheMemoryBound) {
    const std::string huge = MakeFlatProgressiveJpeg(work / "huge.jpg", 16384, 16384);
    JobEnd refused = app.Print("xy", huge, "image/jpeg", {}, "Huge");
    EXPECT_EQ(refused.state, "aborted") << refused.log;
    EXPECT_NE(refused.reasons.find("document-format-error"), std::string::npos) << refused.log;
    EXPECT_EQ(refused.message,
              "The JPEG image (16384 x 16384 pixels, progressive) needs 512 MiB of memory to decode; the printer "
              "decodes such images up to 64 MiB. Save it as a baseline JPEG, or smaller, and print it again");
    EXPECT_EQ(app.LeftoverFiles(), std::vector<std::string>{});
    const long peakKib = PeakMemoryKib(app.ServerPid());
    std::cout << "Server's peak memory after the refused image: " << peakKib / 1024 << " MiB\n";
    EXPECT_GT(peakKib, 0);
    EXPECT_LT(peakKib, 256L << 10) << "the server decoded the image";
    EXPECT_TRUE(app.Outputs("xy").empty());

    // 1600 x 1200 colour: 5 MiB of coefficients; a page with its red on it.
    const std::string photo = MakeProgressiveJpeg(work / "photo.jpg", 1600, 1200);
    JobEnd printed = app.Print("xy", photo, "image/jpeg", {{"keyword", "print-color-mode", "color"}}, "Photo");
    ASSERT_EQ(printed.state, "completed") << printed.log << app.Log();
    RunResult info = JobInfo(app.Outputs("xy").front());
    EXPECT_NE(info.out.find("Page 1: 1240x1754 pixels, 595x842 points"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Total: 1 page"), std::string::npos) << info.out;
    Job job = ParseJob(Output());
    ASSERT_FALSE(job.pages.empty());
    const DecodedPage& page = job.pages.front();
    ASSERT_EQ(page.bitsPerPixel, 24u);
    // The image is turned and fitted to the page; its red quarter covers
    // about a quarter of it.
    EXPECT_GT(RedPixels(page), kA4Width * kA4Height / 8);
}

// A PDF is read as PDF only: PostScript after its "%PDF-" (a program that
// would paint the whole page black) does not run, and the page printed is
// the PDF's own, pixel for pixel that of the same PDF without it.
TEST_F(PrinterAppTest, PostScriptInsideAPdfDoesNotRun) {
    const std::string plain = ReadFileBytes(MakeTestPdf(work.path(), "plain.pdf", 1));
    ASSERT_TRUE(plain.starts_with("%PDF-"));
    WriteFileBytes(work / "carrier.pdf",
                   "%PDF-1.4\n%!PS\n0 0 moveto 0 setgray clippath fill showpage quit\n" + plain.substr(plain.find('\n') + 1));
    JobEnd reference = app.Print("xy", work / "plain.pdf", "application/pdf", {}, "Plain");
    ASSERT_EQ(reference.state, "completed") << reference.log << app.Log();
    const std::vector<DecodedPage> expected = ParseJob(Output()).pages;
    ClearOutputs();
    JobEnd end = app.Print("xy", work / "carrier.pdf", "application/pdf", {}, "Carrier");
    ASSERT_EQ(end.state, "completed") << end.log << app.Log();
    const std::vector<DecodedPage> pages = ParseJob(Output()).pages;
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_TRUE(pages.front() == expected.front()) << "the page is not the PDF's own";
    // The PostScript program's page would be dark all over; the PDF's is not.
    const std::vector<uint8_t>& pixels = pages.front().pixels;
    const auto dark = std::count_if(pixels.begin(), pixels.end(), [](uint8_t value) { return value < 128; });
    EXPECT_LT(dark, static_cast<long>(pixels.size() / 2));
}

// A PWG raster document whose rows stop inside a page: the job ends with
// document-format-error and says where. (PAPPL waits a minute for the rest
// of the rows and then answers the request without a body: the job is
// found by its number.)
TEST_F(PrinterAppTest, ARasterDocumentCutInsideAPageIsADocumentError) {
    std::string ppm = RenderPpm(MakeTestPdf(work.path(), "page.pdf", 1), work / "page.ppm", kTestDpi, kA4Width, kA4Height);
    std::string pwg = ReadFileBytes(MakePwg(ppm, work / "page.pwg", "srgb-8", kTestDpi));
    // The header ("RaS2" and 1796 bytes) whole, half of the rows' data.
    constexpr std::size_t kPwgHeader = 1800;
    ASSERT_GT(pwg.size(), kPwgHeader + 100);
    WriteFileBytes(work / "short.pwg", pwg.substr(0, kPwgHeader + (pwg.size() - kPwgHeader) / 2));
    (void)app.Print("xy", work / "short.pwg", "image/pwg-raster", {}, "Short");
    JobEnd end;
    ASSERT_TRUE(WaitUntil([&] {
        end = app.JobStatus("xy", 1);
        return end.state == "aborted" || end.state == "completed" || end.state == "canceled";
    })) << end.log;
    EXPECT_EQ(end.state, "aborted") << end.log;
    EXPECT_EQ(end.reasons, "document-format-error") << end.log;
    EXPECT_TRUE(std::regex_search(end.message, std::regex("^The document ends inside page 1 \\([0-9]+ of 1754 rows\\)$")))
        << end.message;
    EXPECT_EQ(app.LeftoverFiles(), std::vector<std::string>{});
}

// The state is saved through a new file renamed over the old one, the state
// before kept as a backup; a state file left empty (as a save interrupted in
// the middle of rewriting it once did) gives way to the backup.
TEST(PrinterAppState, AnEmptyStateFileGivesWayToItsBackup) {
    PrinterApp app;
    ASSERT_EQ(app.Start(), "");
    ASSERT_EQ(app.AddPrinter("kept"), "");
    app.Stop();
    const std::string state = app.Path("snap/zxprinter.state");
    ASSERT_NE(ReadFileBytes(state).find("name=\"kept\""), std::string::npos) << ReadFileBytes(state);
    // A change in a second run saves again: the first run's state is the backup.
    ASSERT_EQ(app.Start(), "");
    ASSERT_EQ(app.AddPrinter("second"), "");
    app.Stop();
    ASSERT_NE(ReadFileBytes(state).find("name=\"second\""), std::string::npos) << ReadFileBytes(state);
    ASSERT_NE(ReadFileBytes(state + ".bak").find("name=\"kept\""), std::string::npos);
    for (const auto& entry : std::filesystem::directory_iterator(app.Path("snap"))) {
        std::string name = entry.path().filename();
        EXPECT_TRUE(name == "zxprinter.state" || name == "zxprinter.state.bak" || !name.starts_with("zxprinter.state"))
            << name;
    }
    WriteFileBytes(state, "");
    ASSERT_EQ(app.Start(), "");
    RunResult printers = app.Command({"printers"});
    EXPECT_NE(printers.out.find("kept"), std::string::npos) << printers.out << printers.err << app.Log();
    EXPECT_NE(app.Log().find("loaded its backup"), std::string::npos) << app.Log();
}

// The work a PDF job may make is bounded: what is not a PDF is refused (a
// PostScript program would run as one), as is a PDF of more pages than the
// limit, and a rendering that does not end within the time limit ends the
// job. The renderer that never ends is a stand-in that sleeps.
TEST(PrinterAppLimits, PdfJobsAreBoundedInFormPagesAndTime) {
    if (GhostscriptPath().empty() || FindTool("ipptool").empty()) GTEST_SKIP() << "Ghostscript or ipptool is missing";
    TempDir work;
    WriteFileBytes(work / "loop.pdf", "%!PS\n{} loop\n%%EOF\n");
    // A PostScript program that carries a PDF after it: it would run first,
    // without end.
    WriteFileBytes(work / "polyglot.pdf", "%!PS\n{} loop\n" + ReadFileBytes(MakeTestPdf(work.path(), "carried.pdf", 1)));
    std::string three = MakeTestPdf(work.path(), "three.pdf", 3);
    std::string one = MakeTestPdf(work.path(), "one.pdf", 1);
    WriteFileBytes(work / "gs", "#!/bin/sh\ncase \"$*\" in *-dNODISPLAY*) echo 1; exit 0;; esac\nexec sleep 3600\n");
    ::chmod((work / "gs").c_str(), 0755);
    struct Case {
        const char* name;
        std::string file;
        std::map<std::string, std::string> env;
        const char* message;
    };
    constexpr const char* kPostScript = "The document is PostScript, not a PDF (it does not begin with %PDF-)";
    const Case cases[] = {
        {"PostScript sent as PDF", work / "loop.pdf", {}, kPostScript},
        {"PostScript carrying a PDF", work / "polyglot.pdf", {}, kPostScript},
        {"more pages than the limit", three, {}, "The PDF document has 3 pages; this printer takes at most 2 a job"},
        {"a rendering that never ends", one, {{"ZXCUPS_GS", work / "gs"}},
         "The document took longer than 1 s to print; the job was ended"},
    };
    for (const Case& c : cases) {
        PrinterApp app;
        app.serverOptions = {"max-pdf-pages=2", "max-render-seconds=1"};
        app.serverEnv = c.env;
        ASSERT_EQ(app.Start(), "") << c.name;
        ASSERT_EQ(app.AddPrinter("xy"), "");
        JobEnd end = app.Print("xy", c.file, "application/pdf", {}, "Bounded");
        EXPECT_EQ(end.state, "aborted") << c.name << "\n" << end.log;
        EXPECT_EQ(end.message, c.message) << c.name << "\n" << end.log;
        if (c.message == kPostScript) {
            EXPECT_EQ(end.reasons, "document-format-error") << c.name << "\n" << end.log;
        }
        // Nothing reached the printer.
        for (const std::string& output : app.Outputs("xy")) EXPECT_EQ(ReadFileBytes(output), "") << c.name;
    }
}

}  // namespace
