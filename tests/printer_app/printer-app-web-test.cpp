// Headless Chromium on the application's web interface: the printer's page,
// its printing defaults and its model settings show the printer, its state
// and the model's own settings. The screenshots are kept as test artifacts.
#include <filesystem>
#include <regex>
#include <vector>

#include <cups/cups.h>
#include <png.h>

#include "printer-app-fixture.h"
#include "test-accounts.h"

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
    // The printing defaults are an administrator's page.
    if (!TestAccounts::Possible()) GTEST_SKIP() << "making test accounts needs root";
    TestAccounts accounts;
    ASSERT_TRUE(accounts.ready) << accounts.error;
    PrinterApp app;
    app.serverOptions = accounts.ServerOptions();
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
          "Scaling: Automatic Auto-fit Fill Fit None"}},
        // The model's own settings have a page of their own.
        {"/xy/zxsettings",
         "printer-model-settings.png",
         {"Model Settings", "Toner Save:", "Enhance Black Printing (when Color Matching is not Auto):",
          "Color Matching: Auto Normal Vivid None", "Brightness (when Color Matching is not Auto):",
          "Improve Output: off Reduce Paper Curl Improve Toner Fixing"}},
    };
    for (const Page& page : pages) {
        TempDir profile;
        std::string url = WithLogin(app.WebUrl(page.path), accounts.admin, accounts.adminPassword);
        RunResult dom = Chromium(profile.path(), {"--dump-dom", url});
        ASSERT_EQ(dom.status, 0) << dom.err;
        std::string text = Text(dom.out);
        for (const std::string& expected : page.shows) {
            EXPECT_NE(text.find(expected), std::string::npos) << page.path << " lacks \"" << expected << "\":\n" << text;
        }
        TempDir shotProfile;
        std::string shot = std::string(ZX_TEST_ARTIFACTS_DIR) + "/" + page.shot;
        fs::remove(shot);
        RunResult taken = Chromium(shotProfile.path(), {"--screenshot=" + shot, url});
        EXPECT_EQ(taken.status, 0) << taken.err;
        // A PNG of some size: the signature and more than a blank page's bytes.
        std::string png = fs::exists(shot) ? ReadFileBytes(shot) : "";
        EXPECT_TRUE(png.starts_with("\x89PNG\r\n\x1a\n")) << shot;
        EXPECT_GT(png.size(), 10000u) << shot;
    }
}

// The model settings page: the map's labels, the settings that depend on
// Color Matching disabled while it is Auto, and a save that keeps such a
// setting at its default and makes the others the printer's defaults, which
// a job that names nothing then gets.
TEST(PrinterAppWeb, ModelSettingsPageLabelsConstrainsAndSavesTheDefaults) {
    PrinterApp app;
    ASSERT_EQ(app.Start(), "");
    ASSERT_EQ(app.AddPrinter("xy"), "");
    // The page is an administrator's: Chromium logs in with a test account
    // (root only); the form is posted through the control socket.
    if (!FindTool("chromium").empty() && TestAccounts::Possible()) {
        TestAccounts accounts;
        ASSERT_TRUE(accounts.ready) << accounts.error;
        app.Stop();
        app.serverOptions = accounts.ServerOptions();
        ASSERT_EQ(app.Start(), "");
        TempDir profile;
        RunResult dom = Chromium(profile.path(), {"--dump-dom", WithLogin(app.WebUrl("/xy/zxsettings"), accounts.admin,
                                                                          accounts.adminPassword)});
        ASSERT_EQ(dom.status, 0) << dom.err;
        std::string text = Text(dom.out);
        for (const char* label : {"Model Settings", "Reverse Order:", "Color Matching:",
                                  "Improve Gray Color (when Color Matching is not Auto):", "Toner Save:",
                                  "Improve Output: off Reduce Paper Curl Improve Toner Fixing", "Skip Blank Pages:"}) {
            EXPECT_NE(text.find(label), std::string::npos) << label << "\n" << text;
        }
        EXPECT_EQ(text.find("Saturation"), std::string::npos) << text;
        // The page's script has disabled the dependent settings.
        EXPECT_TRUE(std::regex_search(dom.out, std::regex("<input[^>]*id=\"zx-gray\"[^>]*disabled")))
            << dom.out;
        EXPECT_FALSE(std::regex_search(dom.out, std::regex("<input[^>]*id=\"toner-save-mode\"[^>]*disabled")));
    }

    // A save, with the form's own token.
    std::string socket = app.ControlSocket();
    EXPECT_EQ(WebRequest(app.port(), "/xy/zxsettings").substr(0, 10), "status 401");
    std::string page = WebRequest(socket, 0, "/xy/zxsettings");
    std::smatch token;
    ASSERT_TRUE(std::regex_search(page, token, std::regex("name=\"session\" value=\"([0-9a-f]+)\""))) << page;
    std::string saved = WebRequest(socket, 0, "/xy/zxsettings",
                                   "session=" + token[1].str() +
                                       "&zx-color-matching=auto&zx-gray=true&toner-save-mode=true"
                                       "&zx-improve-output=zx-fix-intensity");
    EXPECT_NE(saved.find("Changes saved. Left at their defaults: Improve Gray Color (no effect while Color Matching "
                         "is Auto)."),
              std::string::npos)
        << saved;
    std::string refused = WebRequest(socket, 0, "/xy/zxsettings", "session=0&toner-save-mode=false");
    EXPECT_NE(refused.find("Invalid form data."), std::string::npos) << refused;
    RunResult attrs = app.Ipptool(app.PrinterUri("xy"),
                                  IppRequest("Defaults", "Get-Printer-Attributes",
                                             " STATUS successful-ok\n DISPLAY toner-save-mode-default\n"
                                             " DISPLAY zx-gray-default\n DISPLAY zx-improve-output-default"),
                                  {"-t"});
    for (const char* line : {"toner-save-mode-default (boolean) = true", "zx-gray-default (boolean) = false",
                             "zx-improve-output-default (keyword) = zx-fix-intensity"}) {
        EXPECT_NE(attrs.out.find(line), std::string::npos) << line << "\n" << attrs.out;
    }
}

// The "Add Printer" page lists the devices, DNS-SD ones among them, whether
// or not an Avahi daemon runs: the server stays up and answers.
TEST(PrinterAppWeb, TheAddPrinterPageListsDevicesWithoutStoppingTheServer) {
    PrinterApp app;
    ASSERT_EQ(app.Start(), "");
    std::string page = WebRequest(app.ControlSocket(), 0, "/addprinter");
    EXPECT_NE(page.find("Add Printer"), std::string::npos) << page;
    RunResult devices = app.Command({"devices"});
    EXPECT_EQ(devices.status, 0) << devices.err;
    EXPECT_EQ(devices.err.find("Assertion"), std::string::npos) << devices.err;
    // Still serving: a printer can be added.
    EXPECT_EQ(app.AddPrinter("xy"), "") << app.Log();
}

// Toner levels the printer has not reported are said to be unknown, not
// drawn as empty bars.
TEST(PrinterAppWeb, SuppliesOfUnknownLevelAreNotShownEmpty) {
    PrinterApp app;
    ASSERT_EQ(app.Start(), "");
    ASSERT_EQ(app.AddPrinter("xy"), "");
    std::string page = WebRequest(app.port(), "/xy/supplies");
    for (const char* toner : {"Black", "Cyan", "Magenta", "Yellow"}) {
        EXPECT_NE(page.find(std::string("<tr><th>") + toner + " Toner</th><td>level not known</td></tr>"),
                  std::string::npos)
            << page;
    }
    EXPECT_EQ(page.find("class=\"bar\""), std::string::npos) << page;
    EXPECT_NE(page.find("<p>Printer: idle</p>"), std::string::npos) << page;
}

// The printers show the project's own icon (a laser printer with its
// green ready light), not the framework's stock one, at each size, on the
// web pages and as printer-icons.
TEST(PrinterAppWeb, PrintersShowTheirOwnIcon) {
    PrinterApp app;
    ASSERT_EQ(app.Start(), "");
    ASSERT_EQ(app.AddPrinter("xy"), "");
    const struct {
        const char* file;
        unsigned size;
    } icons[] = {{"icon-sm.png", 48}, {"icon-md.png", 128}, {"icon-lg.png", 512}};
    for (const auto& [file, size] : icons) {
        SCOPED_TRACE(file);
        std::string png = WebRequest(app.port(), std::string("/xy/") + file);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_NE(png_image_begin_read_from_memory(&image, png.data(), png.size()), 0) << png.substr(0, 200);
        image.format = PNG_FORMAT_RGBA;
        std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
        ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0);
        EXPECT_EQ(image.width, size);
        EXPECT_EQ(image.height, size);
        // The ready light, at 73% across and 61.5% down: green.
        const unsigned char* light = &pixels[(size * 615 / 1000 * size + size * 73 / 100) * 4];
        EXPECT_GT(light[1], 150) << int(light[0]) << "," << int(light[1]) << "," << int(light[2]);
        EXPECT_LT(light[0], 100);
        EXPECT_LT(light[2], 120);
        // Clear corners.
        EXPECT_EQ(pixels[3], 0);
    }
    std::string attrs = app.Ipptool(app.PrinterUri("xy"),
                                    IppRequest("Icons", "Get-Printer-Attributes",
                                               " ATTR keyword requested-attributes printer-icons\n"
                                               " STATUS successful-ok\n DISPLAY printer-icons"))
                            .out;
    EXPECT_NE(attrs.find("/xy/icon-sm.png"), std::string::npos) << attrs;
}

}  // namespace
