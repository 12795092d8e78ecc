// The settings map through the printer application: every item an rc file
// can hold becomes the printer's IPP default and, in a job that names
// nothing, the PJL header zxfilter writes for that rc file; and the same
// choices made through the CUPS filter and through the application give the
// same PJL header.
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <string_view>

#include "cups-test-support.h"
#include "filter-fixture.h"
#include "model-files.h"
#include "paper-table.h"
#include "printer-app-fixture.h"
#include "settings-map.h"
#include "test-documents.h"

namespace {

constexpr long kA4Width = 1240, kA4Height = 1754;  // A4 at kTestDpi

// The PJL header of a job: everything before the raster's sync word.
std::string Header(const std::string& job) { return job.substr(0, job.find("RaS2")); }

class PrinterAppSettings : public ::testing::Test {
protected:
    void SetUp() override {
        if (GhostscriptPath().empty() || FindTool("ipptool").empty()) {
            GTEST_SKIP() << "Ghostscript or ipptool is not installed";
        }
        ASSERT_EQ(app.Start(), "");
        rcPath = app.Path("data") + "/xy100/bin/inf/zxxy100rc";
        bundled = ReadFileBytes(rcPath);
        // The model's settings as this process reads them.
        ::setenv("ZXDATADIR", app.Path("data").c_str(), 1);
        std::string pdf = MakeTestPdf(work.path(), "page.pdf", 1);
        ppm = RenderPpm(pdf, work / "page.ppm", kTestDpi, kA4Width, kA4Height);
        pwg = MakePwg(ppm, work / "page.pwg", "srgb-8", kTestDpi);
    }

    // The bundled rc file with `changes` (row, rc value or number) made.
    std::string RcWith(const std::vector<std::pair<int, std::string>>& changes) {
        std::array<RcParam, kParamCount> rows{};
        RcInfo info{{}, kParamCount, rows.data()};
        EXPECT_TRUE(LoadModelSettings("xy100", info));
        for (const auto& [row, value] : changes) {
            int result = info.pParams[row].nItemCount == 0 ? SetNumericalParam(row, value.c_str(), &info, 1)
                                                           : SetSelectParam(row, value.c_str(), &info, 1);
            EXPECT_EQ(result, 0) << value;
        }
        return FormatRcFile(info);
    }

    // The PJL header zxfilter itself writes with the rc file `rc` for a page
    // of `pageKey`, for the jobs these tests send (job `id`, titled "Defaults").
    std::string DirectHeader(const std::string& rc, const std::string& pageKey, int id) {
        PaperTable paperInfo;
        EXPECT_TRUE(ReadPaperTable(app.Path("data") + "/xy100/bin/inf/paperinfo600", paperInfo));
        auto pixels = PagePixels(paperInfo, pageKey, kTestDpi);
        if (!pixels) return "no size for " + pageKey;
        WriteFileBytes(work / "direct.rc", rc);
        WriteFileBytes(work / "direct.pi", FormatPaperInfo(pageKey, pixels->first, pixels->second, kTestDpi));
        Page page = Page::Solid(static_cast<int>(pixels->first), static_cast<int>(pixels->second), 255, 255, 255);
        *page.At(5, 5) = 0;
        RunOptions run;
        run.env = {{"OWNER", "erin"}, {"TITLE", PrinterJobTitle(id, "Defaults")}, {"TMPDIR", work.path()}, {"ZXDATADIR", app.Path("data")}};
        run.input = page.Ppm();
        RunResult result = RunProgram(ZXFILTER_PATH, {"-rc", work / "direct.rc", "-pi", work / "direct.pi"}, run);
        EXPECT_EQ(result.status, 0) << result.err;
        return Header(result.out);
    }

    // The job on printer `name`'s device.
    std::string OnlyOutput(const std::string& name) {
        std::vector<std::string> files = app.Outputs(name);
        EXPECT_EQ(files.size(), 1u) << name;
        return files.empty() ? std::string() : ReadFileBytes(files.front());
    }

    PrinterApp app;
    TempDir work;
    std::string rcPath, bundled, ppm, pwg;
};

TEST_F(PrinterAppSettings, EveryRcItemBecomesTheIppDefaultAndThePjlOfAJobThatNamesNothing) {
    std::array<RcParam, kParamCount> rows{};
    RcInfo model{{}, kParamCount, rows.data()};
    ASSERT_TRUE(LoadModelSettings("xy100", model));
    int printers = 0;
    for (const SettingEntry& entry : SettingsMap()) {
        if (entry.ippKind == IppKind::kNone || !entry.offered || entry.row == kOutputBinRow) continue;
        const RcParam& row = model.pParams[entry.row];
        // Every allowed item, or both ends of a range, but the rc file's own.
        std::vector<std::string> values;
        if (entry.kind == SettingKind::kNumber) {
            values = {std::to_string(row.nMin), std::to_string(row.nMax)};
        } else {
            for (int i = 0; i < row.nItemCount; ++i) {
                if (row.nAllowed[i] == 1 && i != row.nIndex) values.emplace_back(row.ppszValue[i]);
            }
        }
        for (const std::string& value : values) {
            SCOPED_TRACE(std::string(entry.rcName) + "=" + value);
            std::vector<std::pair<int, std::string>> changes;
            if (entry.dependsOn) changes.emplace_back(entry.dependsOn->row, "Normal");
            changes.emplace_back(entry.row, value);
            const std::string rc = RcWith(changes);
            // rc -> the printer's IPP defaults, made when the printer is
            // added; the rc file then goes back to its bundled values, so
            // that only the defaults can carry the item to the job.
            WriteFileBytes(rcPath, rc);
            const std::string printer = "p" + std::to_string(++printers);
            ASSERT_EQ(app.AddPrinter(printer), "");
            WriteFileBytes(rcPath, bundled);
            // IPP default -> job -> job rc -> PJL.
            JobEnd end = app.Print(printer, pwg, "image/pwg-raster", {}, "Defaults");
            ASSERT_EQ(end.state, "completed") << end.log << app.Log();
            const std::string pageKey = entry.row == PARAM_PAGE_SIZE ? value : "A4";
            EXPECT_EQ(Header(OnlyOutput(printer)), DirectHeader(rc, pageKey, end.id));
        }
    }
    EXPECT_GE(printers, 40);
    // The printer's own defaults are no choice of the jobs: nothing to warn.
    EXPECT_EQ(app.Log().find("has no effect while"), std::string::npos) << app.Log();
}

// The same choices, by their IPP names, through both front ends.
TEST_F(PrinterAppSettings, TheCupsFilterAndTheApplicationWriteTheSameHeaderForTheSameChoices) {
    struct Case {
        const char* name;
        std::vector<JobAttr> ipp;  // the application's job attributes
        std::string cups;          // zxfilter-cups's options
    };
    const Case cases[] = {
        {"two-sided grey on thick paper from the MP tray, toner saving",
         {{"keyword", "sides", "two-sided-long-edge"},
          {"keyword", "print-color-mode", "monochrome"},
          {"enum", "print-quality", "4"},
          {"collection", "media-col",
           "{ MEMBER keyword media-source \"by-pass-tray\" MEMBER keyword media-type \"stationery-heavyweight\" }"},
          {"boolean", "toner-save-mode", "true"}},
         "sides=two-sided-long-edge print-color-mode=monochrome print-quality=4 media-source=by-pass-tray "
         "media-type=stationery-heavyweight toner-save-mode=true"},
        {"full colour with vivid colour matching and its own settings",
         {{"keyword", "print-color-mode", "color"},
          {"keyword", "zx-color-matching", "vivid"},
          {"boolean", "zx-gray", "true"},
          {"boolean", "zx-enhance-blk-prt", "true"},
          {"integer", "brightness", "5"},
          {"integer", "contrast", "-3"},
          {"integer", "blue-key", "20"}},
         // On a CUPS queue print-color-mode=color is the default lp copies
         // into every job: full colour is chosen by the PPD name.
         "ColorModel=FullColor zx-color-matching=vivid zx-gray=true zx-enhance-blk-prt=true brightness=5 "
         "contrast=-3 blue-key=20"},
        {"short-edge on envelopes to the face-down bin, less paper curl",
         {{"keyword", "sides", "two-sided-short-edge"},
          {"collection", "media-col", "{ MEMBER keyword media-type \"envelope\" }"},
          {"keyword", "output-bin", "face-down"},
          {"keyword", "zx-improve-output", "zx-less-paper-curl"},
          {"enum", "print-quality", "5"}},
         "sides=two-sided-short-edge media-type=envelope output-bin=face-down zx-improve-output=zx-less-paper-curl "
         "print-quality=5"},
    };
    ASSERT_EQ(app.AddPrinter("xy"), "");
    std::filesystem::create_directories(work / "tmp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& file : app.Outputs("xy")) std::filesystem::remove(file);
        JobEnd end = app.Print("xy", pwg, "image/pwg-raster", c.ipp, "Same");
        ASSERT_EQ(end.state, "completed") << end.log << app.Log();
        RunOptions run;
        run.env = {{"PPD", ZX_PPD_PATH},          {"ZXDATADIR", app.Path("data")},
                   {"TMPDIR", work / "tmp"},        {"ZXCUPS_ZXFILTER", ZXFILTER_PATH},
                   {"ZXCUPS_DPI", std::to_string(kTestDpi)}, {"CONTENT_TYPE", "image/x-portable-pixmap"},
                   {"CUPS_SERVER", std::nullopt}};
        run.input = ReadFileBytes(ppm);
        // The title as the application names the job for the printer.
        const std::string title = PrinterJobTitle(end.id, "Same");
        RunResult cups = RunProgram(ZXCUPS_PATH, {"1", "erin", title, "1", c.cups}, run);
        ASSERT_EQ(cups.status, 0) << cups.err;
        EXPECT_EQ(cups.err.find("WARNING"), std::string::npos) << cups.err;
        EXPECT_EQ(Header(OnlyOutput("xy")), Header(cups.out));
    }
}

// ZXReverse through the application: a PDF's pages rendered last to first,
// and a raster document's pages kept and sent back to front, sheet by sheet
// when two-sided; and the pages page-ranges picks from a PDF.
TEST_F(PrinterAppSettings, ReverseOrderPrintsTheLastPageFirst) {
    ASSERT_EQ(app.AddPrinter("xy"), "");
    const std::string document = "%!PS\n<< /PageSize [595 842] >> setpagedevice\n"
                                 "0 setgray 0 742 100 100 rectfill showpage\n"
                                 "0 setgray 495 742 100 100 rectfill showpage\n"
                                 "0 setgray 0 0 100 100 rectfill showpage\n";
    MakePdf(document, work / "marks.pdf");
    std::string marks = RenderPpm(work / "marks.pdf", work / "marks.ppm", kTestDpi, kA4Width, kA4Height);
    std::string raster = MakePwg(marks, work / "marks.pwg", "sgray-8", kTestDpi);
    struct Case {
        std::string file, format;
        std::vector<JobAttr> attrs;
        std::vector<std::string> corners;  // long-edge back sides turned
    };
    const Case cases[] = {
        {work / "marks.pdf", "application/pdf", {{"boolean", "zx-reverse", "true"}}, {"BL", "TR", "TL"}},
        // page-ranges picks the pages of a PDF, in either order.
        {work / "marks.pdf", "application/pdf", {{"rangeOfInteger", "page-ranges", "2-3"}}, {"TR", "BL"}},
        {work / "marks.pdf",
         "application/pdf",
         {{"rangeOfInteger", "page-ranges", "2-3"}, {"boolean", "zx-reverse", "true"}},
         {"BL", "TR"}},
        {raster,
         "image/pwg-raster",
         {{"boolean", "zx-reverse", "true"}, {"keyword", "sides", "two-sided-long-edge"}},
         {"BL", "none", "TL", "BL"}},
    };
    for (const Case& c : cases) {
        for (const std::string& file : app.Outputs("xy")) std::filesystem::remove(file);
        JobEnd end = app.Print("xy", c.file, c.format, c.attrs, "Reverse");
        ASSERT_EQ(end.state, "completed") << end.log << app.Log();
        Job job = ParseJob(OnlyOutput("xy"));
        std::vector<std::string> corners;
        for (const DecodedPage& page : job.pages) corners.push_back(DarkCorners(page, kTestDpi));
        EXPECT_EQ(corners, c.corners) << c.format;
    }
    EXPECT_EQ(app.LeftoverFiles(), std::vector<std::string>{});
}


// Each model setting is offered once, on the Model Settings page, which
// keeps the model's constraints: the Printing Defaults page has the
// standard settings only, and a save there leaves the model's settings as
// they are (it made Improve Gray Color a default while Color Matching was
// Auto, where it has no effect).
TEST(PrinterAppDefaultsPage, OffersEachSettingOnceAndSavesNoModelSetting) {
    PrinterApp app;
    ASSERT_EQ(app.Start(), "");
    ASSERT_EQ(app.AddPrinter("xy"), "");
    const std::string socket = app.ControlSocket();
    const std::string defaults = WebRequest(socket, 0, "/xy/printing");
    const std::string model = WebRequest(socket, 0, "/xy/zxsettings");
    for (const char* standard : {"name=\"print-color-mode\"", "name=\"sides\"", "name=\"print-scaling\""}) {
        EXPECT_NE(defaults.find(standard), std::string::npos) << standard << "\n" << defaults;
    }
    for (const SettingEntry& entry : SettingsMap()) {
        if (entry.ippKind != IppKind::kVendor) continue;
        const std::string control = "name=\"" + std::string(entry.ippName) + "\"";
        EXPECT_EQ(defaults.find(control), std::string::npos) << control << " is on the Printing Defaults page";
        const std::size_t at = model.find(control);
        EXPECT_NE(at, std::string::npos) << control << "\n" << model;
        EXPECT_EQ(model.find(control, at + 1), std::string::npos) << control << " twice";
    }
    // The form's own token.
    constexpr std::string_view kToken = "name=\"session\" value=\"";
    const std::size_t token = defaults.find(kToken);
    ASSERT_NE(token, std::string::npos) << defaults;
    const std::size_t start = token + kToken.size();
    const std::string session = defaults.substr(start, defaults.find('"', start) - start);
    const std::string saved =
        WebRequest(socket, 0, "/xy/printing",
                   "session=" + session +
                       "&print-color-mode=monochrome&sides=one-sided&print-quality=4&print-scaling=fit"
                       "&orientation-requested=3&print-content-optimize=auto&output-bin=auto&printer-resolution=150dpi"
                       "&zx-color-matching=auto&zx-gray=on&brightness=5&toner-save-mode=on");
    EXPECT_NE(saved.find("Changes saved."), std::string::npos) << saved;
    RunResult attrs = app.Ipptool(app.PrinterUri("xy"),
                                  IppRequest("Defaults", "Get-Printer-Attributes",
                                             " STATUS successful-ok\n DISPLAY print-scaling-default\n"
                                             " DISPLAY zx-gray-default\n DISPLAY brightness-default\n"
                                             " DISPLAY toner-save-mode-default"),
                                  {"-t"});
    for (const char* line : {"print-scaling-default (keyword) = fit", "zx-gray-default (boolean) = false",
                             "brightness-default (integer) = 0", "toner-save-mode-default (boolean) = false"}) {
        EXPECT_NE(attrs.out.find(line), std::string::npos) << line << "\n" << attrs.out;
    }
}

}  // namespace
