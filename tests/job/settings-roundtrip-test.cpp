// Every item of every setting the PPD offers, end to end through the CUPS
// front end: an rc file with that item, the PPD zxppdgen makes from it, its
// default choice given to zxfilter-cups as the job's option (by the PPD name,
// and by the IPP name where the setting has a standard one) on a queue whose
// rc file holds other values, and the PJL header that comes out, which must
// be the one zxfilter writes for the rc file itself.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <filesystem>

#include "cups-filter.h"
#include "cups-test-support.h"
#include "filter-fixture.h"
#include "job-choices.h"
#include "model-files.h"
#include "paper-table.h"
#include "settings-map.h"

namespace {

constexpr int kDpi = 150;

// The PJL header of a job: everything before the raster's sync word.
std::string Header(const std::string& job) { return job.substr(0, job.find("RaS2")); }

class SettingsRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        CopyModelData(dir / "queue");
        CopyModelData(dir / "made");
        // The model's settings as this process reads them.
        ::setenv("ZXDATADIR", (dir / "queue").c_str(), 1);
        bundled = ReadFileBytes(dir / "queue/xy100/bin/inf/zxxy100rc");
        std::filesystem::create_directories(tmp);
        ASSERT_TRUE(ReadPaperTable(dir / "queue/xy100/bin/inf/paperinfo600", paperInfo));
    }

    // The model's table with `changes` (row, rc value) made.
    std::string RcWith(const std::vector<std::pair<int, std::string>>& changes) {
        std::array<RcParam, kParamCount> rows{};
        RcInfo info{{}, kParamCount, rows.data()};
        EXPECT_TRUE(LoadModelSettings("xy100", info)) << "the bundled model loads";
        for (const auto& [row, value] : changes) EXPECT_EQ(SetSelectParam(row, value.c_str(), &info, 1), 0) << value;
        return FormatRcFile(info);
    }

    // A page with a mark, of the size of `pageKey` at kDpi.
    std::string PageFor(const std::string& pageKey) {
        auto pixels = PagePixels(paperInfo, pageKey, kDpi);
        EXPECT_TRUE(pixels) << pageKey;
        if (!pixels) return {};
        Page page = Page::Solid(static_cast<int>(pixels->first), static_cast<int>(pixels->second), 255, 255, 255);
        *page.At(10, 10) = 0;
        return page.Ppm();
    }

    // zxfilter-cups on the bundled queue with `options`.
    RunResult Cups(const std::string& options, const std::string& ppm) {
        RunOptions run;
        run.env = {{"PPD", ZX_PPD_PATH},        {"ZXDATADIR", dir / "queue"}, {"TMPDIR", tmp},
                   {"ZXCUPS_ZXFILTER", FilterPath()}, {"ZXCUPS_DPI", std::to_string(kDpi)},
                   {"CONTENT_TYPE", "image/x-portable-pixmap"}, {"CUPS_SERVER", std::nullopt},
                   {"OUTPUTTRAY", std::nullopt}};
        run.input = ppm;
        return RunProgram(ZXCUPS_PATH, {"1", "ann", "Round trip", "1", options}, run);
    }

    // zxfilter itself with the rc file `rc`.
    RunResult Direct(const std::string& rc, const std::string& pageKey, const std::string& ppm,
                     const std::optional<std::string>& outputTray) {
        WriteFileBytes(dir / "direct.rc", rc);
        auto pixels = PagePixels(paperInfo, pageKey, kDpi);
        WriteFileBytes(dir / "direct.pi", FormatPaperInfo(pageKey, pixels->first, pixels->second, kDpi));
        RunOptions run;
        run.env = {{"ZXDATADIR", dir / "queue"}, {"TMPDIR", tmp}, {"OWNER", "ann"}, {"TITLE", "Round trip"},
                   {"OUTPUTTRAY", outputTray}};
        run.input = ppm;
        return RunProgram(FilterPath(), {"-rc", dir / "direct.rc", "-pi", dir / "direct.pi"}, run);
    }

    // The PPD zxppdgen makes for the model with the rc file `rc`.
    PpdSettings MadePpd(const std::string& rc) {
        WriteFileBytes(dir / "made/xy100/bin/inf/zxxy100rc", rc);
        RunResult made = RunProgram(ZXPPDGEN_PATH, {"xy100", dir / "made/xy100/bin/inf", dir / "made.ppd"});
        EXPECT_EQ(made.status, 0) << made.err;
        PpdSettings ppd;
        EXPECT_EQ(ReadPpdSettings(dir / "made.ppd", ppd), "");
        return ppd;
    }

    TempDir dir;
    std::string tmp = dir / "tmp";
    std::string bundled;
    PaperTable paperInfo;
};

TEST_F(SettingsRoundTrip, EveryItemFromTheRcFileThroughThePpdAndACupsOptionToThePjlHeader) {
    std::array<RcParam, kParamCount> rows{};
    RcInfo model{{}, kParamCount, rows.data()};
    ASSERT_TRUE(LoadModelSettings("xy100", model));
    int checked = 0;
    for (const SettingEntry& entry : SettingsMap()) {
        if (entry.ppdOption.empty()) continue;
        // The items: those the function list allows; the output bin's own.
        std::vector<std::string> values;
        if (entry.row == kOutputBinRow) {
            for (const SettingItem& item : entry.items) values.emplace_back(item.rcValue);
        } else {
            const RcParam& row = model.pParams[entry.row];
            for (int i = 0; i < row.nItemCount; ++i) {
                if (row.nAllowed[i] == 1) values.emplace_back(row.ppszValue[i]);
            }
        }
        ASSERT_FALSE(values.empty()) << entry.rcName;
        for (const std::string& value : values) {
            SCOPED_TRACE(std::string(entry.rcName) + "=" + value);
            // A setting that only counts with another one gets that one too.
            std::vector<std::pair<int, std::string>> changes;
            std::string extra;
            if (entry.dependsOn) {
                changes.emplace_back(entry.dependsOn->row, "Normal");
                extra = " ZXColorMatching=Normal";
            }
            if (entry.row != kOutputBinRow) changes.emplace_back(entry.row, value);
            const std::string rc = RcWith(changes);
            const std::string pageKey = entry.row == PARAM_PAGE_SIZE ? value : "A4";
            const std::string ppm = PageFor(pageKey);
            std::optional<std::string> tray = entry.row == kOutputBinRow ? OutputTrayFor(value) : std::nullopt;

            // rc -> PPD: the PPD's default is the item's PPD choice.
            std::string choice;
            if (entry.row == kOutputBinRow) {
                choice = ItemForRcValue(entry, value)->ppdChoice;
            } else {
                PpdSettings ppd = MadePpd(rc);
                choice = ppd.DefaultOf(entry.ppdOption);
                const SettingItem* item = ItemForRcValue(entry, value);
                EXPECT_EQ(choice, item != nullptr ? std::string(item->ppdChoice) : value);
            }
            RunResult direct = Direct(rc, pageKey, ppm, tray);
            ASSERT_EQ(direct.status, 0) << direct.err;

            // PPD choice -> CUPS option -> job rc -> PJL, by the PPD name and
            // by the IPP name.
            std::vector<std::string> options = {std::string(entry.ppdOption) + "=" + choice};
            // (print-color-mode=color is what lp copies into every job on a
            // queue whose colour default is RGB: it is no choice of the job.)
            const SettingItem* item = ItemForRcValue(entry, value);
            bool copiedDefault = entry.row == PARAM_MONO_COLOR && item != nullptr && item->ipp == "color";
            if (entry.ippKind == IppKind::kStandard && !copiedDefault) {
                options.push_back(std::string(entry.ippName) + "=" + (item != nullptr ? std::string(item->ipp) : value));
            }
            for (const std::string& option : options) {
                RunResult cups = Cups(option + extra, ppm);
                ASSERT_EQ(cups.status, 0) << option << "\n" << cups.err;
                EXPECT_EQ(cups.err.find("WARNING"), std::string::npos) << option << "\n" << cups.err;
                EXPECT_EQ(Header(cups.out), Header(direct.out)) << option;
                ++checked;
            }
        }
    }
    // The queue's shared rc file was never changed.
    EXPECT_EQ(ReadFileBytes(dir / "queue/xy100/bin/inf/zxxy100rc"), bundled);
    EXPECT_GE(checked, 60);
}

}  // namespace
