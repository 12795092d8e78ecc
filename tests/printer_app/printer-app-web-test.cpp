// Headless Chromium on the application's web interface: the printer's page
// and its printing defaults show the printer, its state and the model's
// own settings. The screenshots are kept as test artifacts.
#include <filesystem>
#include <regex>

#include "printer-app-fixture.h"

namespace fs = std::filesystem;

namespace {

// Chromium run headless with a fresh profile, no network of its own.
RunResult Chromium(const std::string& profile, const std::vector<std::string>& args) {
    std::vector<std::string> all{"--headless",           "--no-sandbox",
                                 "--disable-gpu",        "--disable-quic",
                                 "--no-first-run",       "--disable-background-networking",
                                 "--disable-component-update", "--disable-sync",
                                 "--user-data-dir=" + profile, "--window-size=1024,1400"};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(FindTool("chromium"), all);
}

// The text of an HTML document: tags dropped, blanks folded.
std::string Text(const std::string& html) {
    std::string text = std::regex_replace(html, std::regex("<[^>]*>"), " ");
    return std::regex_replace(text, std::regex("\\s+"), " ");
}

TEST(PrinterAppWeb, PrinterAndSettingsPagesShowThePrinterAndTheModelsOptions) {
    if (FindTool("chromium").empty()) GTEST_SKIP() << "chromium is not installed";
    PrinterApp app;
    ASSERT_EQ(app.Start(), "");
    ASSERT_EQ(app.AddPrinter("xy"), "");
    fs::create_directories(ZX_TEST_ARTIFACTS_DIR);

    struct Page {
        std::string path, shot;
        std::vector<std::string> shows;
    };
    const Page pages[] = {
        {"/xy/", "printer-page.png", {"xy - ZX Printer Application", "Status", "Idle", "Zelnor XY100", "Jobs"}},
        {"/xy/printing",
         "printer-settings.png",
         {"Printing Defaults", "Print Mode: Automatic Color Monochrome", "2-Sided Printing: Off On (portrait) On (landscape)",
          "toner-save-mode", "zx-enhance-blk-prt", "zx-color-matching: Auto Normal Vivid None", "brightness",
          "zx-improve-output"}},
    };
    for (const Page& page : pages) {
        TempDir profile;
        RunResult dom = Chromium(profile.path(), {"--dump-dom", app.WebUrl(page.path)});
        ASSERT_EQ(dom.status, 0) << dom.err;
        std::string text = Text(dom.out);
        for (const std::string& expected : page.shows) {
            EXPECT_NE(text.find(expected), std::string::npos) << page.path << " lacks \"" << expected << "\":\n" << text;
        }
        TempDir shotProfile;
        std::string shot = std::string(ZX_TEST_ARTIFACTS_DIR) + "/" + page.shot;
        fs::remove(shot);
        RunResult taken = Chromium(shotProfile.path(), {"--screenshot=" + shot, app.WebUrl(page.path)});
        EXPECT_EQ(taken.status, 0) << taken.err;
        // A PNG of some size: the signature and more than a blank page's bytes.
        std::string png = fs::exists(shot) ? ReadFileBytes(shot) : "";
        EXPECT_TRUE(png.starts_with("\x89PNG\r\n\x1a\n")) << shot;
        EXPECT_GT(png.size(), 10000u) << shot;
    }
}

}  // namespace
