// The generated PPD against the model's function-list and rc files: every
// option offers exactly the allowed items with the rc value as default.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>

#include "child-process.h"
#include "model-files.h"
#include "cups-filter.h"
#include "cups-test-support.h"
#include "ppd-generator.h"
#include "settings-map.h"

namespace {

// Choices of each "*OpenUI" option of `ppd`, and the defaults.
struct PpdOptions {
    std::map<std::string, std::vector<std::string>> choices;
    std::map<std::string, std::string> defaults;
};

PpdOptions ReadOptions(const std::string& ppd) {
    PpdOptions result;
    std::string current;
    std::size_t at = 0;
    while (at < ppd.size()) {
        std::size_t end = ppd.find('\n', at);
        std::string line = ppd.substr(at, end - at);
        at = end == std::string::npos ? ppd.size() : end + 1;
        if (line.starts_with("*OpenUI *")) {
            current = line.substr(9, line.find('/') - 9);
        } else if (line.starts_with("*CloseUI")) {
            current.clear();
        } else if (line.starts_with("*Default") && !current.empty() && line.starts_with("*Default" + current + ":")) {
            result.defaults[current] = line.substr(line.find(':') + 2);
        } else if (!current.empty() && line.starts_with("*" + current + " ")) {
            std::size_t start = current.size() + 2;
            result.choices[current].push_back(line.substr(start, line.find('/') - start));
        }
    }
    return result;
}

TEST(PpdGenerator, OffersExactlyWhatTheFunctionListAllows) {
    std::string ppd = ReadFileBytes(ZX_PPD_PATH);
    PpdOptions options = ReadOptions(ppd);

    ResetRcInfo(g_RcInfo);
    std::string dir = std::string(ZX_MODELS_DIR) + "/xy100/";
    ASSERT_EQ(LoadFuncFile(dir + "zxxy100func", &g_RcInfo), 0);
    ASSERT_EQ(LoadRcFile((dir + "zxxy100rc").c_str(), &g_RcInfo), 0);
    // Each option of the settings map, by its PPD name, with the allowed
    // items in their PPD names and the rc file's item as default.
    std::set<std::string> seen;
    auto check = [&](const std::string& keyword, const std::vector<std::string>& allowed, const std::string& value) {
        EXPECT_EQ(options.choices[keyword], allowed) << keyword;
        EXPECT_EQ(options.defaults[keyword], value) << keyword;
        // The default as made is recorded, for the filter to tell a changed one.
        std::string record = std::string("*ZXGeneratedDefault ") + keyword + ": " + value + "\n";
        EXPECT_NE(ppd.find(record), std::string::npos) << record;
        seen.insert(keyword);
    };
    for (const SettingEntry& entry : SettingsMap()) {
        if (entry.ppdOption.empty()) continue;
        std::vector<std::string> allowed;
        std::string value;
        if (entry.row == kOutputBinRow) {
            for (const SettingItem& item : entry.items) allowed.emplace_back(item.ppdChoice);
            value = allowed.front();
        } else {
            const RcParam& row = g_RcInfo.pParams[entry.row];
            for (int i = 0; i < row.nItemCount; ++i) {
                if (row.nAllowed[i] != 1) continue;
                const SettingItem* item = ItemForRcValue(entry, row.ppszValue[i]);
                allowed.emplace_back(item != nullptr ? item->ppdChoice : row.ppszValue[i]);
            }
            const SettingItem* current = ItemForRcValue(entry, row.ppszValue[row.nIndex]);
            value = current != nullptr ? current->ppdChoice : row.ppszValue[row.nIndex];
        }
        check(std::string(entry.ppdOption), allowed, value);
        if (entry.row == PARAM_PAGE_SIZE) check("PageRegion", allowed, value);
    }
    // Collation, which the printer's copies follow, with the rc file's
    // Collate as default: CUPS's filters leave the copies to the driver.
    check("Collate", {"True", "False"}, "False");
    EXPECT_NE(ppd.find("*cupsManualCopies: False\n"), std::string::npos);
    for (const auto& [keyword, choices] : options.choices) EXPECT_TRUE(seen.count(keyword)) << keyword;
    // The settings that have no effect without another are constrained.
    for (const char* line : {"*UIConstraints: *ZXColorMatching Auto *ZXGray ON\n",
                             "*UIConstraints: *ZXGray ON *ZXColorMatching Auto\n",
                             "*UIConstraints: *ZXColorMatching Auto *ZXEnhanceBlkPrt ON\n"}) {
        EXPECT_NE(ppd.find(line), std::string::npos) << line;
    }

    // Glossy paper, the second tray and the 16K sizes are not in the list.
    EXPECT_EQ(ppd.find("Glossy"), std::string::npos);
    EXPECT_EQ(ppd.find("Tray2"), std::string::npos);
    EXPECT_EQ(ppd.find("195x270mm"), std::string::npos);
    for (const char* line : {"*ZXModel: \"xy100\"\n", "*PaperDimension A4/A4: \"595 842\"\n",
                             "*ImageableArea Letter/Letter: \"12 12 600 780\"\n",
                             "*cupsFilter2: \"application/vnd.cups-pdf application/vnd.zelnor-pjl-pwg 0 zxfilter-cups\"\n",
                             "*Duplex DuplexNoTumble/Long-edged binding: \"\"\n"}) {
        EXPECT_NE(ppd.find(line), std::string::npos) << line;
    }
}

// The choices read as a print dialog shows them, under the keywords saved
// queues and older PPDs use.
TEST(PpdGenerator, ChoicesReadAsADialogShowsThem) {
    std::string ppd = ReadFileBytes(ZX_PPD_PATH);
    for (const char* line : {"*Duplex DuplexTumble/Short-edged binding: \"\"\n",
                             "*Duplex DuplexNoTumble/Long-edged binding: \"\"\n", "*TonerSaveMode OFF/Off: \"\"\n",
                             "*TonerSaveMode ON/On: \"\"\n", "*ZXSkipBlank ON/On: \"\"\n",
                             "*MediaType _envelope-lightweight/Envelope (lightweight): \"\"\n",
                             "*MediaType _envelope-heavyweight/Envelope (heavyweight): \"\"\n"}) {
        EXPECT_NE(ppd.find(line), std::string::npos) << line;
    }
    // No choice text in capitals or with a typo.
    for (const char* text : {"/OFF:", "/ON:", "Shot-edged", "Env.Thin", "Env.Thick"}) {
        EXPECT_EQ(ppd.find(text), std::string::npos) << text;
    }
}

TEST(PpdGenerator, RefusesAPageSizeWithoutDimensions) {
    TempDir dir;
    CopyModelData(dir.path());
    std::string data = dir / "xy100/bin/inf";
    WriteFileBytes(data + "/PaperDimension", "A4:\t595\t842\n");
    RunResult result = RunProgram(ZXPPDGEN_PATH, {"xy100", data, dir / "out.ppd"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "zxppdgen: Page size Letter is missing from PaperDimension or ImagingArea\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.ppd"));
    result = RunProgram(ZXPPDGEN_PATH, {"xy100", data});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Usage: zxppdgen MODEL DATADIR OUTPUT\n");
}

TEST(PpdGenerator, PassesCupstestppd) {
    std::string tester = FindProgram("cupstestppd");
    if (tester.empty()) GTEST_SKIP() << "cupstestppd is not installed";
    // cupstestppd also checks that the filter exists, under CUPS_SERVERBIN.
    TempDir dir;
    std::filesystem::create_directories(dir / "filter");
    std::filesystem::copy_file(ZXCUPS_PATH, dir / "filter/zxfilter-cups");
    ::chmod(dir.path().c_str(), 0755);
    ::chmod((dir / "filter").c_str(), 0755);
    RunOptions options;
    options.env["CUPS_SERVERBIN"] = dir.path();
    RunResult result = RunProgram(tester, {"-W", "none", ZX_PPD_PATH}, options);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find(": PASS"), std::string::npos) << result.out;
}

// The generated PPD as the filter reads it: nothing counts as changed until
// a default is rewritten, as lpadmin -P or the web interface do.
TEST(PpdGenerator, OnlyDefaultsChangedAfterGenerationAreTheQueues) {
    TempDir dir;
    std::string ppd = ReadFileBytes(ZX_PPD_PATH);
    WriteFileBytes(dir / "made.ppd", ppd);
    PpdSettings made;
    ASSERT_EQ(ReadPpdSettings(dir / "made.ppd", made), "");
    EXPECT_FALSE(made.generatedDefaults.empty());
    for (const JobOption& option : ChangedPpdDefaults(made)) {
        // Only defaults that are no option (areas, resolution) have no record.
        for (const char* keyword : {"PageSize", "ColorModel", "Duplex", "TonerSaveMode", "ZXSkipBlank"}) {
            EXPECT_NE(option.name, keyword);
        }
    }
    for (auto [from, to] : {std::pair{"*DefaultColorModel: RGB\n", "*DefaultColorModel: Gray\n"},
                            std::pair{"*DefaultDuplex: None\n", "*DefaultDuplex: DuplexNoTumble\n"}}) {
        std::size_t at = ppd.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        ppd.replace(at, std::string_view(from).size(), to);
    }
    WriteFileBytes(dir / "changed.ppd", ppd);
    PpdSettings changed;
    ASSERT_EQ(ReadPpdSettings(dir / "changed.ppd", changed), "");
    std::vector<JobOption> own;
    for (const JobOption& option : ChangedPpdDefaults(changed)) {
        if (option.name == "ColorModel" || option.name == "Duplex") own.push_back(option);
    }
    EXPECT_EQ(own, (std::vector<JobOption>{{"ColorModel", "Gray"}, {"Duplex", "DuplexNoTumble"}}));
}

}  // namespace
