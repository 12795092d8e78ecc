// The function-list file parser: which entries raise which allowed flags and
// set which ranges.
#include <gtest/gtest.h>

#include <string>

#include "config-tool.h"
#include "process-runner.h"

namespace {

// What a function-list file allowed: one line per selection row 0-19 with
// allowed items, and one per numeric row whose range is not 0~0.
std::string Allowed(const RcInfo& info) {
    std::string text;
    // The loop ends before row PARAM_SKIP_BLANK, so rows 20 and 21 never appear in this text. The
    // test below looks at their flags separately.
    for (int id = 0; id < PARAM_SKIP_BLANK; ++id) {
        const RcParam& row = info.pParams[id];
        std::string line;
        // A row with items is described by its flags alone. Its nMin and nMax are looked at only
        // when it has no items.
        if (row.nItemCount > 0) {
            for (int i = 0; i < row.nItemCount; ++i) {
                if (row.nAllowed[i] != 1) continue;
                if (!line.empty()) line += ',';
                line += row.ppszValue[i];
            }
        } else if (row.nMin != 0 || row.nMax != 0) {
            line = std::to_string(row.nMin) + "~" + std::to_string(row.nMax);
        }
        // A row with nothing allowed adds no line, so a file that changes nothing gives an empty
        // string. Lines follow the table's order, not the file's: Collate comes out before
        // ZXDuplex even where the file names ZXDuplex first.
        if (!line.empty()) text += std::string(row.pszName) + ":" + line + "\n";
    }
    return text;
}

// `file` is a std::string because one case builds its text from a run of 1022 characters.
struct FuncCase {
    const char* what;
    std::string file;
    const char* allowed;
};

// In the last case '#' and 1022 x's make 1023 characters, so the first read stops just before
// "[SelectionItem]", which then starts a line of its own and counts as a header. Among the ranges,
// a missing lower bound is read as 0, so "~5" gives 0~5.
const FuncCase kCases[] = {
    {"a plain example",
     "# settings offered by this model\n[SelectionItem]\nMediaType = {Plain, Thin, Thick}\n"
     "PageSize  = {A4, Letter}\nCopies    = {\"1~99\"}\n",
     "MediaType:Plain,Thin,Thick\nPageSize:A4,Letter\nCopies:1~99\n"},
    {"the header is found after blank removal only, case-sensitive and whole",
     "[ SelectionItem ]\nMediaType={Plain}\n[selectionitem]\nMediaType={Thin}\n"
     "[SelectionItem]x\nMediaType={Thick}\n",
     "MediaType:Plain\n"},
    {"entries outside the section change nothing; a reopened section counts",
     "MediaType={Plain}\n[SelectionItem]\nMediaType={Thin}\n[Other]\nMediaType={Thick}\n"
     "[SelectionItem]\nMediaType={Label}\n",
     "MediaType:Thin,Label\n"},
    {"CR LF line ends never open the section", "[SelectionItem]\r\nMediaType={Plain}\r\n", ""},
    {"item lists: the last piece needs a '}', pieces before it count",
     "[SelectionItem]\nMediaType={Plain,Thin\nPageSize=A4,Letter\nInputSlot={Tray1},Tray2}\n"
     "ZXDuplex={,None,,Bogus,DuplexTumble}junk\nCollate={ON}x}\n",
     "MediaType:Plain\nInputSlot:Tray2\nCollate:ON\nZXDuplex:None,DuplexTumble\n"},
    {"flags of several entries for one row add up",
     "[SelectionItem]\nMediaType={Plain}\nMediaType={Glossy}\n", "MediaType:Plain,Glossy\n"},
    {"ranges: bounds in either order, later entry replaces, quotes required",
     "[SelectionItem]\nCopies={\"99~1\"}\nBrightness={\"1~5\"}\nBrightness={\"-3~2\"}\n"
     "Contrast={1~99}\nRedKey={\"1~99}\nGreenKey={\"~5\"}\nBlueKey=\"1~9\"\n",
     "Copies:1~99\nBrightness:-3~2\nGreenKey:0~5\n"},
    {"range bounds outside 16 bits are clamped",
     "[SelectionItem]\nSaturation={\"-99999~4294967296\"}\n", "Saturation:-32768~32767\n"},
    {"entries of the wrong form, for rows 20 and 21, or for no row change nothing",
     "[SelectionItem]\nMediaType={\"1~2\"}\nCopies={1,2}\nZXSkipBlank={}\nLanguage={us}\n"
     "Foo={Plain}\nMediaType\n",
     ""},
    {"the rest of a line over 1023 characters is read as the next line",
     "#" + std::string(1022, 'x') + "[SelectionItem]\nPageSize={A5}\n", "PageSize:A5\n"},
};

TEST(LoadFuncFile, SetsAllowedItemsAndRanges) {
    TempDir dir;
    for (const FuncCase& c : kCases) {
        SCOPED_TRACE(c.what);
        // Flags add up from entry to entry, so without this reset the items allowed by one case
        // would show up in the next.
        ResetRcInfo(g_RcInfo);
        WriteFileBytes(dir / "func", c.file);
        testing::internal::CaptureStderr();
        EXPECT_EQ(LoadFuncFile(dir / "func", &g_RcInfo), 0);
        // Entries that do not fit are passed over silently: no message, and still a result of 0.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(Allowed(g_RcInfo), c.allowed);
        // Rows 20 and 21 stay allowed whatever the file says.
        EXPECT_EQ(g_RcInfo.pParams[PARAM_SKIP_BLANK].nAllowed[0], 1);
        EXPECT_EQ(g_RcInfo.pParams[PARAM_LANGUAGE].nAllowed[2], 1);
    }
    // The table is global, so it is put back for whichever test runs next in this process.
    ResetRcInfo(g_RcInfo);
}

TEST(LoadFuncFile, ReportsAFileThatCannotBeOpened) {
    TempDir dir;
    ResetRcInfo(g_RcInfo);
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadFuncFile(dir / "none", &g_RcInfo), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: " + (dir / "none") + " :cannot open file !!\n");
}

TEST(RunConfigTool, EmptyArgumentVectorIsAnInvalidOption) {
    testing::internal::CaptureStderr();
    // This runs inside the test process, not in a child, so its stderr has to be captured.
    EXPECT_EQ(RunConfigTool({}), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: invalid option !!\n");
}

}  // namespace
