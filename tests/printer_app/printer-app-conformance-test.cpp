// The IPP Everywhere conformance suite of cups-ipp-utils (which includes
// the IPP/1.1 and IPP/2.0 suites) against a private zxprinter. The suite's
// files are copied beside the sample documents its printing tests look
// for, which the test makes: PDF, PostScript and JPEG with Ghostscript, PWG
// raster with zxpwgsample.
#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "cups-test-support.h"
#include "printer-app-fixture.h"
#include "test-documents.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSuiteDir = "/usr/share/cups/ipptool";

// A PostScript page of `width` x `height` points with a label and a square.
std::string PsPage(int width, int height, const std::string& label) {
    return "<< /PageSize [" + std::to_string(width) + " " + std::to_string(height) +
           "] >> setpagedevice\n/Helvetica findfont 24 scalefont setfont 72 " + std::to_string(height - 100) +
           " moveto (" + label + ") show 0 0 1 setrgbcolor 72 72 144 144 rectfill showpage\n";
}

std::string PsDocument(int width, int height, int pages) {
    std::string ps = "%!PS\n";
    for (int page = 1; page <= pages; ++page) ps += PsPage(width, height, "Page " + std::to_string(page));
    return ps;
}

// Renders PostScript to PPM pages of `width` x `height` pixels at `dpi`.
void RenderPs(const std::string& ps, const std::string& ppm, int dpi, int width, int height) {
    RunOptions options;
    options.input = ps;
    RunResult result = RunProgram(GhostscriptPath(), {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw",
                                                      "-r" + std::to_string(dpi),
                                                      "-g" + std::to_string(width) + "x" + std::to_string(height),
                                                      "-dFIXEDMEDIA", "-dPSFitPage", "-sOutputFile=" + ppm, "-"},
                                  options);
    ASSERT_EQ(result.status, 0) << result.err;
}

void MakeJpeg(const std::string& ps, const std::string& path, const std::string& device) {
    RunOptions options;
    options.input = ps;
    RunResult result = RunProgram(GhostscriptPath(), {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=" + device,
                                                      "-r72", "-sOutputFile=" + path, "-"},
                                  options);
    ASSERT_EQ(result.status, 0) << result.err;
}

// The suite's files and the samples it prints, in `dir`.
void PrepareSuite(const std::string& dir, int dpi) {
    for (const char* name : {"ipp-everywhere.test", "ipp-2.0.test", "ipp-1.1.test"}) {
        fs::copy_file(fs::path(kSuiteDir) / name, fs::path(dir) / name);
    }
    std::string a4 = PsDocument(595, 842, 3), letter = PsDocument(612, 792, 3);
    MakePdf(a4, dir + "/document-a4.pdf");
    MakePdf(letter, dir + "/document-letter.pdf");
    WriteFileBytes(dir + "/document-a4.ps", a4);
    WriteFileBytes(dir + "/document-letter.ps", letter);
    std::string photo = "%!PS\n<< /PageSize [288 432] >> setpagedevice\n1 0 0 setrgbcolor 20 20 200 300 rectfill "
                        "0 0 1 setrgbcolor 100 100 100 100 rectfill showpage\n";
    MakeJpeg(photo, dir + "/color.jpg", "jpeg");
    MakeJpeg(photo, dir + "/gray.jpg", "jpeggray");

    struct Sample {
        std::string name, ps;
        int widthPt, heightPt;
    };
    const Sample samples[] = {
        {"color.jpg-4x6", photo, 288, 432},
        {"gray.jpg-4x6", photo, 288, 432},
        {"document-a4", a4, 595, 842},
        {"document-letter", letter, 612, 792},
        {"onepage-a4", PsDocument(595, 842, 1), 595, 842},
        {"onepage-letter", PsDocument(612, 792, 1), 612, 792},
    };
    std::string d = std::to_string(dpi);
    for (const Sample& sample : samples) {
        std::string ppm = dir + "/" + sample.name + ".ppm";
        RenderPs(sample.ps, ppm, dpi, sample.widthPt * dpi / 72, sample.heightPt * dpi / 72);
        for (const char* type : {"sgray-8", "srgb-8"}) {
            std::string sub = dir + "/pwg-raster-samples-" + d + "dpi/" + type;
            fs::create_directories(sub);
            MakePwg(ppm, sub + "/" + sample.name + "-" + type + "-" + d + "dpi.pwg", type, dpi);
        }
        fs::remove(ppm);
    }
    // ipptool reads every FILE of a suite before it runs it. The samples of
    // resolutions and colour spaces the printer does not offer are never
    // sent (their tests skip), so empty files stand in for them.
    std::string text = ReadFileBytes(dir + "/ipp-everywhere.test");
    std::regex file("FILE ([^$\\s][^\\s]*)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), file); it != std::sregex_iterator(); ++it) {
        fs::path path = fs::path(dir) / (*it)[1].str();
        if (fs::exists(path)) continue;
        fs::create_directories(path.parent_path());
        WriteFileBytes(path, "");
    }
}

TEST(PrinterAppConformance, IppEverywhereSuitePasses) {
    if (GhostscriptPath().empty() || FindTool("ipptool").empty() || !fs::exists(fs::path(kSuiteDir) / "ipp-everywhere.test")) {
        GTEST_SKIP() << "Ghostscript or cups-ipp-utils is not installed";
    }
    TempDir suite;
    PrepareSuite(suite.path(), kTestDpi);
    PrinterApp app;
    ASSERT_EQ(app.Start(), "");
    ASSERT_EQ(app.AddPrinter("xy"), "");
    // The suite wants a printer that has been up for a second at least.
    std::string upTest = IppRequest("Up", "Get-Printer-Attributes",
                                    " STATUS successful-ok\n EXPECT printer-up-time WITH-VALUE >0");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (app.Ipptool(app.PrinterUri("xy"), upTest).status != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    RunResult result = RunProgram(FindTool("ipptool"), {"-T", "120", "-V", "2.0", "-tf", suite / "document-a4.pdf",
                                                        app.PrinterUri("xy"), suite / "ipp-everywhere.test"});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    // The one known failure is PAPPL 1.3's: its Print-Job response for a
    // held job (job-hold-until, optional Hold-Job support) has no
    // job-state-reasons. Every other test passes.
    std::regex failed("\\n\\s*([^\\n]*?)\\s*\\[FAIL\\]");
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), failed); it != std::sregex_iterator(); ++it) {
        EXPECT_EQ((*it)[1].str(), "Print-Job with job-hold-until") << result.out;
    }
    EXPECT_EQ(result.err.find("cannot be read"), std::string::npos) << result.err;
    // The printing tests ran rather than skipped: one per sample and type at least.
    std::regex printed("Print [^\\n]*@ " + std::to_string(kTestDpi) + "dpi[^\\n]*\\[PASS\\]");
    auto count = std::distance(std::sregex_iterator(result.out.begin(), result.out.end(), printed), std::sregex_iterator());
    EXPECT_GE(count, 12) << result.out;
    EXPECT_NE(result.out.find("Print-Job with A4 PDF"), std::string::npos) << result.out;
}

}  // namespace
