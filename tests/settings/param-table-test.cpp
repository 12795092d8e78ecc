// The parameter table's starting state, its setters and its lookups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zxfiletool.h"

namespace {

// The tests work on the global g_RcInfo, so the table is reset before each test and again
// afterwards; a changed row would otherwise leak into later tests of the same program.
class ParamTable : public testing::Test {
protected:
    void SetUp() override { ResetRcInfo(g_RcInfo); }
    void TearDown() override { ResetRcInfo(g_RcInfo); }
    // Gives a reference into the global table, so a test can set fields such as nIndex or nAllowed
    // directly, past the setters' checks.
    RcParam& Row(int id) { return g_RcInfo.pParams[id]; }
};

struct RowStart {
    const char* name;
    const char* option;   // nullptr: the row has none
    int itemCount;
    int index;
    int value;
};

// The position in this array is the parameter id, so the order matters: PageSize is 1 and Language
// 21. Numeric rows have no items and the index -1, and their state is in the value, which is 1 for
// Copies and 0 for the others. Selection rows use the index, which starts at 0 except for
// ZXResolution.
constexpr RowStart kRows[kParamCount] = {
    {"MediaType", "-md", 12, 0, 0},      {"PageSize", "-pt", 25, 0, 0},
    {"InputSlot", "-inslot", 8, 0, 0},   {"ZXResolution", "-reso", 2, 1, 0},
    {"Copies", "-copies", 0, -1, 1},     {"Collate", "-collate", 2, 0, 0},
    {"ZXReverse", "-rev", 2, 0, 0},      {"ZXMonoColor", "-corm", 3, 0, 0},
    {"ZXColorMatching", "-cm", 4, 0, 0}, {"ZXGray", "-gray", 2, 0, 0},
    {"ZXEnhanceBlkPrt", "-bp", 2, 0, 0}, {"TonerSaveMode", "-ts", 2, 0, 0},
    {"ZXImproveOutput", "-improve", 3, 0, 0}, {"Brightness", "-brit", 0, -1, 0},
    {"Contrast", "-cont", 0, -1, 0},     {"RedKey", "-red", 0, -1, 0},
    {"GreenKey", "-green", 0, -1, 0},    {"BlueKey", "-blue", 0, -1, 0},
    {"Saturation", "-satu", 0, -1, 0},   {"ZXDuplex", "-duplex", 3, 0, 0},
    {"ZXSkipBlank", "-sb", 2, 0, 0},     {"Language", nullptr, 3, 0, 0},
};

TEST_F(ParamTable, StartsInItsFixedState) {
    // Stops the test on a mismatch, since the loop below indexes the table up to kParamCount.
    ASSERT_EQ(g_RcInfo.nParamCount, kParamCount);
    EXPECT_STREQ(g_RcInfo.szPrinterName, "");
    for (int id = 0; id < kParamCount; ++id) {
        SCOPED_TRACE(kRows[id].name);
        const RcParam& row = Row(id);
        EXPECT_STREQ(row.pszName, kRows[id].name);
        if (kRows[id].option == nullptr) EXPECT_EQ(row.pszOption, nullptr);
        else EXPECT_STREQ(row.pszOption, kRows[id].option);
        EXPECT_EQ(row.nItemCount, kRows[id].itemCount);
        EXPECT_EQ(row.nIndex, kRows[id].index);
        EXPECT_EQ(row.nValue, kRows[id].value);
        EXPECT_EQ(row.nMin, 0);
        EXPECT_EQ(row.nMax, 0);
        // Only ZXSkipBlank and Language start with their items allowed.
        int allowed = id >= PARAM_SKIP_BLANK ? 1 : 0;
        for (int i = 0; i < row.nItemCount; ++i) EXPECT_EQ(row.nAllowed[i], allowed) << "item " << i;
    }
}

// Every item of every selection row: value text, display text and inner
// code, joined so a whole row compares in one go.
std::string DescribeItems(const RcParam& row) {
    std::string text;
    for (int i = 0; i < row.nItemCount; ++i) {
        text += row.ppszValue[i];
        text += '|';
        text += row.ppszDisplay[i];
        text += '|';
        text += std::to_string(row.pnInnerCode[i]);
        text += '\n';
    }
    return text;
}

TEST_F(ParamTable, ItemsCarryTheirTextsAndInnerCodes) {
    // The order of the items counts as well, because nIndex is a position in it. The inner code is
    // a separate number: BOND is item 4 but has code 6, and Auto of the colour row is item 0 with
    // code 2. Numeric rows have no items and are left out.
    const std::vector<std::pair<int, std::string>> expected = {
        {PARAM_MEDIA_TYPE,
         "Plain|Plain Paper|0\nThin|Thin Paper|1\nThick|Thick Paper|2\nThicker|Thicker Paper|3\n"
         "BOND|Bond Paper|6\nRecycled|Recycled Paper|5\nEnv|Envelopes|7\nEnvThin|Env.Thin|8\n"
         "EnvThick|Env.Thick|9\nPostCard|PostCard|10\nLabel|Label|11\nGlossy|Glossy Paper|12\n"},
        {PARAM_PAGE_SIZE,
         "A4|A4|9\nLetter|Letter|1\nLegal|Legal|5\nExecutive|Executive|7\nA5|A5|11\n"
         "PRA5Rotated|PRA5Rotated|61\nA6|A6|70\nISOB5|ISO B5|13\nJISB5|JIS B5|34\nJISB6|JIS B6|69\n"
         "EnvDL|DL|27\nEnvC5|C5|28\nEnv10|Com-10|20\nEnvMonarch|Monarch|37\nZx3x5|3 x 5|261\n"
         "FanFoldGermanLegal|Folio|14\nPostcard|Hagaki|43\nEnvYou4|Envelope #4|91\n"
         "EnvChou3|Envelope MAX|73\n210x270mm|270mm Paper|74\n195x270mm|16K(195x270mm)|77\n"
         "184x260mm|16K(184x260mm)|76\n197x273mm|16K(197x273mm)|75\nMexicanLegal|Mexico Legal|78\n"
         "IndianLegal|India Legal|79\n"},
        {PARAM_INPUT_SLOT,
         "AutoSelect|Auto Select|0\nTray1|Tray 1|1\nTray2|Tray 2|2\nTray3|Tray 3|3\nTray4|Tray 4|4\n"
         "Tray5|Tray 5|5\nMPTray|MP Tray|6\nManual|Manual|7\n"},
        {PARAM_RESOLUTION, "Normal|Normal|1\nFine|Fine|2\n"},
        {PARAM_COLLATE, "OFF|OFF|0\nON|ON|1\n"},
        {PARAM_REVERSE, "OFF|OFF|0\nON|ON|1\n"},
        {PARAM_MONO_COLOR, "Auto|Auto|2\nFullColor|FullColor|1\nMono|Mono|0\n"},
        {PARAM_COLOR_MATCHING, "Auto|Auto|3\nNormal|Normal|1\nVivid|Vivid|2\nNone|None|0\n"},
        {PARAM_GRAY, "OFF|OFF|0\nON|ON|1\n"},
        {PARAM_ENHANCE_BLK_PRT, "OFF|OFF|0\nON|ON|1\n"},
        {PARAM_TONER_SAVE_MODE, "OFF|OFF|0\nON|ON|1\n"},
        {PARAM_IMPROVE_OUTPUT,
         "OFF|off|0\nZXLessPaperCurl|Reduce Paper Curl|1\nZXFixIntensity|Improve Toner Fixing|2\n"},
        {PARAM_DUPLEX,
         "None|Off|0\nDuplexTumble|Shot-edged binding|1\nDuplexNoTumble|Long-edged binding|2\n"},
        {PARAM_SKIP_BLANK, "OFF|OFF|0\nON|ON|1\n"},
        {PARAM_LANGUAGE, "us|LANG_USA|1\ncanada|LANG_CANADA|2\nother|LANG_OTHER|0\n"},
    };
    for (const auto& [id, items] : expected) EXPECT_EQ(DescribeItems(Row(id)), items) << "row " << id;
}

TEST_F(ParamTable, GetParamTypeFollowsItsOwnRowSet) {
    // The results are 0 for a selection row, 1 for a numeric row, 2 for Language and 3 for
    // anything else. Row 20 gives 3 although it has items, so this result cannot be used to tell
    // whether a row is a selection. The ids sit on both sides of each change, such as 3, 4, 5 and
    // 12, 13.
    const std::vector<std::pair<int, int>> cases = {
        {-1, 3}, {0, 0}, {3, 0}, {4, 1}, {5, 0}, {12, 0}, {13, 1},
        {18, 1}, {19, 0}, {20, 3}, {21, 2}, {22, 3}, {1000, 3}};
    for (const auto& [id, type] : cases) EXPECT_EQ(GetParamType(id, &g_RcInfo), type) << "row " << id;
}

TEST_F(ParamTable, LookupsByOptionAndName) {
    EXPECT_EQ(GetParamIdByOption("-md"), 0);
    EXPECT_EQ(GetParamIdByOption("-sb"), 20);
    EXPECT_EQ(GetParamIdByOption("-satu"), 18);
    // A row's name is not accepted in place of its option, and the match is case-sensitive; a
    // failed lookup gives -1.
    EXPECT_EQ(GetParamIdByOption("Copies"), -1);
    EXPECT_EQ(GetParamIdByOption("-MD"), -1);
    EXPECT_EQ(GetParamIdByOption(""), -1);

    EXPECT_STREQ(FindCurrentValueText("PageSize", &g_RcInfo), "A4");
    // The row starts at index 1, so its current text is the second item.
    EXPECT_STREQ(FindCurrentValueText("ZXResolution", &g_RcInfo), "Fine");
    EXPECT_EQ(FindCurrentValueText("collate", &g_RcInfo), nullptr);
    // A numeric row has no current item, so no value text.
    EXPECT_EQ(FindCurrentValueText("Copies", &g_RcInfo), nullptr);

    EXPECT_EQ(GetPjpInnerValue(PARAM_PAGE_SIZE, &g_RcInfo), 9);
    // Item 14 is Zx3x5, whose code 261 would not survive being narrowed to one byte.
    Row(PARAM_PAGE_SIZE).nIndex = 14;
    EXPECT_EQ(GetPjpInnerValue(PARAM_PAGE_SIZE, &g_RcInfo), 261);
}

TEST_F(ParamTable, SplitParamLineSplitsAtTheFirstEquals) {
    std::string value = "untouched";
    // Without a '=' the result is -2 and the value is left alone. With one, the value is set even
    // when the name is unknown and the result is -1, so a caller must look at the result before
    // using the value.
    EXPECT_EQ(SplitParamLine("MediaType", value), -2);
    EXPECT_EQ(value, "untouched");
    EXPECT_EQ(SplitParamLine("PageSize=A4=x", value), 1);
    EXPECT_EQ(value, "A4=x");
    EXPECT_EQ(SplitParamLine("pagesize=A4", value), -1);
    EXPECT_EQ(value, "A4");
    // An empty value is not an error here; the row id still comes back.
    EXPECT_EQ(SplitParamLine("Language=", value), 21);
    EXPECT_EQ(value, "");
}

// The results are 0 for a selected item, -1 for a text the row does not have and -2 for an item
// that is not allowed. Only the value text counts, in its exact case, which is why "thin" and the
// display text "Plain Paper" both give -1.
TEST_F(ParamTable, SetSelectParamChecksTheAllowedFlag) {
    // Check off: any item, allowed or not.
    EXPECT_EQ(SetSelectParam(PARAM_MEDIA_TYPE, "Thick", &g_RcInfo, 0), 0);
    EXPECT_EQ(Row(PARAM_MEDIA_TYPE).nIndex, 2);
    // No such item: the current item stays, with the check on or off.
    EXPECT_EQ(SetSelectParam(PARAM_MEDIA_TYPE, "thin", &g_RcInfo, 1), -1);
    EXPECT_EQ(SetSelectParam(PARAM_MEDIA_TYPE, "Plain Paper", &g_RcInfo, 0), -1);
    EXPECT_EQ(Row(PARAM_MEDIA_TYPE).nIndex, 2);
    // Check on and the flag 0: refused, and the row has no current item.
    EXPECT_EQ(SetSelectParam(PARAM_MEDIA_TYPE, "Thin", &g_RcInfo, 1), -2);
    // Unlike -1, the result -2 changes the row. GetPjpInnerValue stops the program on a negative
    // index, so the row needs a new selection before its code is asked for.
    EXPECT_EQ(Row(PARAM_MEDIA_TYPE).nIndex, -1);
    // Item 1 is Thin; with its flag set, the call that was refused above succeeds.
    Row(PARAM_MEDIA_TYPE).nAllowed[1] = 1;
    EXPECT_EQ(SetSelectParam(PARAM_MEDIA_TYPE, "Thin", &g_RcInfo, 1), 0);
    EXPECT_EQ(Row(PARAM_MEDIA_TYPE).nIndex, 1);
    // Rows 20 and 21 start allowed; a numeric row has no items.
    EXPECT_EQ(SetSelectParam(PARAM_SKIP_BLANK, "ON", &g_RcInfo, 1), 0);
    EXPECT_EQ(SetSelectParam(PARAM_COPIES, "1", &g_RcInfo, 0), -1);
}

TEST_F(ParamTable, SetNumericalParamConvertsAndChecksTheRange) {
    struct Case {
        const char* text;
        int check;
        int result;
        int value;   // nValue afterwards (starts at 1 each time)
    };
    // Conversion takes leading blanks, a sign and digits and stops at the first other character,
    // so "7x" gives 7 and "abc" gives 0. That 0 is stored without a check but refused by the
    // bounds 1..99. The low 32 bits of both 4294967297 and -4294967295 are 1, so narrowing before
    // the comparison would wrongly accept them.
    const Case cases[] = {
        {"7x", 0, 0, 7},        {"", 0, 0, 0},        {"abc", 0, 0, 0},      {"-2", 0, 0, -2},
        {"  +12", 0, 0, 12},    {"3\r", 0, 0, 3},
        // Without a check only what fits 16 bits is stored.
        {"32767", 0, 0, 32767}, {"-32768", 0, 0, -32768}, {"70000", 0, -3, 1}, {"-32769", 0, -3, 1},
        {"99999999999999999999999", 0, -3, 1},
        // Bounds 1..99 below.
        {"1", 1, 0, 1},         {"99", 1, 0, 99},     {"100", 1, -3, 1},     {"0", 1, -3, 1},
        {"5x", 1, 0, 5},        {"abc", 1, -3, 1},
        // Beyond 32 bits: never in range, even where the low bits would be.
        {"4294967297", 1, -3, 1}, {"-4294967295", 1, -3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.text << "' check " << c.check);
        RcParam& copies = Row(PARAM_COPIES);
        // Starting from 1 shows that a refused text leaves the old value: "70000" gives -3 and the
        // row still holds 1.
        copies.nValue = 1;
        copies.nMin = 1;
        copies.nMax = 99;
        EXPECT_EQ(SetNumericalParam(PARAM_COPIES, c.text, &g_RcInfo, c.check), c.result);
        EXPECT_EQ(copies.nValue, c.value);
    }
    // The starting bounds 0..0 accept only 0.
    ResetRcInfo(g_RcInfo);
    // A numeric row needs its bounds set before a checked call can accept other numbers; until
    // then even 1 is out of range.
    EXPECT_EQ(SetNumericalParam(PARAM_BRIGHTNESS, "1", &g_RcInfo, 1), -3);
    EXPECT_EQ(SetNumericalParam(PARAM_BRIGHTNESS, "0", &g_RcInfo, 1), 0);
}

using ParamTableDeathTest = ParamTable;

// EXPECT_DEATH runs its statement in a child process, so the index set to -1 below does not reach
// this process's table. The second argument is a pattern looked for in the child's standard error,
// here the text of the failed condition.
TEST_F(ParamTableDeathTest, ContractViolationsStopWithTheFailedCheck) {
    EXPECT_DEATH(GetParamType(0, nullptr), "pRcInfo");
    EXPECT_DEATH(
        {
            Row(PARAM_MEDIA_TYPE).nIndex = -1;
            GetPjpInnerValue(PARAM_MEDIA_TYPE, &g_RcInfo);
        },
        "pParam->nIndex >= 0");
}

}  // namespace
