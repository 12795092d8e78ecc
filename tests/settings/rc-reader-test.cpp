// The rc file grammar as LoadRcFile accepts it, and the line routines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "process-runner.h"
#include "zxfiletool.h"

namespace {

// The rows that differ from the table's starting state, one "Name=value"
// line each (value text, number, or <none> for a row without current item).
std::string ChangedRows() {
    // A second table serves as the starting state, so the expected values need not be repeated
    // here. ResetRcInfo fills the rows that pParams points to, so the pointer has to be set first.
    RcInfo fresh{};
    RcParam rows[kParamCount];
    fresh.pParams = rows;
    ResetRcInfo(fresh);
    std::string text;
    for (int id = 0; id < kParamCount; ++id) {
        const RcParam& now = g_RcInfo.pParams[id];
        const RcParam& start = fresh.pParams[id];
        // A line that sets a row to its starting value leaves no trace in the result:
        // "PageSize=A4" would not be listed. Both fields are compared because selection rows
        // change the index and numeric rows the value.
        if (now.nIndex == start.nIndex && now.nValue == start.nValue) continue;
        text += now.pszName;
        text += '=';
        if (now.nItemCount == 0) text += std::to_string(now.nValue);
        else if (now.nIndex < 0) text += "<none>";
        else text += now.ppszValue[now.nIndex];
        text += '\n';
    }
    return text;
}

struct GrammarCase {
    const char* what;
    std::string file;
    int status;
    const char* err;
    const char* printerName;
    const char* changes;
};

// Must be defined before kGrammar, whose entries use its text and keep a pointer to its
// characters; objects in one file are initialised in order of definition.
const std::string kName31(31, 'n');

// A setting that is refused shows up by its absence from the last column: "Thin" with a CR matches
// no item, and 70000 and 32768 do not fit 16 bits. Status 5 does not undo earlier lines, so
// Copies=4 remains after a second header. In the last case '#' and 1022 letters fill one read of
// 1023 characters, so "Copies=7" starts the next read and is no longer part of the comment.
const GrammarCase kGrammar[] = {
    {"comments, empty lines and blanks only", "# x\n\n \t \n#[y]\n", 0, "", "", ""},
    {"blanks go everywhere", "[ xy 100 ]\nMedia Type = Thin\n\tCo pies\t=\t1 2\n", 0, "", "xy100",
     "MediaType=Thin\nCopies=12\n"},
    {"values are case-sensitive and split at the first '='",
     "[p]\nPageSize=Letter\nPageSize=A4=x\nMediaType=thin\nmediatype=Thin\n", 0, "", "p",
     "PageSize=Letter\n"},
    {"CR LF: selection values keep the CR, numbers stop before it",
     "[p]\r\nMediaType=Thin\r\nCopies=3\r\n", 0, "", "p", "Copies=3\n"},
    {"numbers: empty, trailing text, sign, no range check inside 16 bits; beyond them the line is ignored",
     "[p]\nCopies=\nBrightness=7x\nContrast=70000\nRedKey=-2\nGreenKey=500\nBlueKey=-32768\n"
     "Saturation=32768\n",
     0, "", "p", "Copies=0\nBrightness=7\nRedKey=-2\nGreenKey=500\nBlueKey=-32768\n"},
    {"the later line wins; unknown names and lines without '=' are ignored",
     "[p]\nPageSize=A5\nFoo=1\nPageSize\nPageSize=Legal\n", 0, "", "p", "PageSize=Legal\n"},
    {"rows 20 and 21 are read as selection rows", "[p]\nZXSkipBlank=ON\nLanguage=canada\n", 0, "", "p",
     "ZXSkipBlank=ON\nLanguage=canada\n"},
    {"text after ']' is dropped", "[ab]cd\n", 0, "", "ab", ""},
    {"a header without ']' takes the rest of the line", "[abc\n", 0, "", "abc", ""},
    {"a name of 31 characters fits", "[" + kName31 + "]\n", 0, "", kName31.c_str(), ""},
    {"a name of 32 characters does not", "[" + kName31 + "x]\nCopies=4\n", 5,
     "Error: invalid printer name at rc-file !!\n", "", ""},
    {"a setting line before the header", "#c\nCopies=4\n[p]\n", 5,
     "Error: invalid printer name at rc-file !!\n", "", ""},
    {"a second header keeps what came before it", "[p]\nCopies=4\n[q]\nCopies=5\n", 5,
     "Error: invalid printer name at rc-file !!\n", "p", "Copies=4\n"},
    {"a header with nothing after the '['", "[\n", 5, "Error: invalid printer name at rc-file !!\n", "",
     ""},
    {"an empty header name", "[]\n", 5, "Error: invalid printer name at rc-file !!\n", "", ""},
    {"the rest of a line over 1023 characters is read as the next line",
     "[p]\n#" + std::string(1022, 'x') + "Copies=7\n", 0, "", "p", "Copies=7\n"},
};

TEST(LoadRcFile, AcceptsExactlyItsGrammar) {
    TempDir dir;
    for (const GrammarCase& c : kGrammar) {
        SCOPED_TRACE(c.what);
        // Loading changes just the rows that the file names, so without this reset the values of
        // one case would appear in the next.
        ResetRcInfo(g_RcInfo);
        WriteFileBytes(dir / "rc", c.file);
        testing::internal::CaptureStderr();
        int status = LoadRcFile((dir / "rc").c_str(), &g_RcInfo);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(status, c.status);
        EXPECT_STREQ(g_RcInfo.szPrinterName, c.printerName);
        EXPECT_EQ(ChangedRows(), c.changes);
    }
    ResetRcInfo(g_RcInfo);
}

TEST(LoadRcFile, KeepsEarlierValuesAndReportsAMissingFile) {
    TempDir dir;
    ResetRcInfo(g_RcInfo);
    WriteFileBytes(dir / "first", "[a]\nCopies=3\nMediaType=Label\n");
    WriteFileBytes(dir / "second", "[b]\nCopies=9\n");
    ASSERT_EQ(LoadRcFile((dir / "first").c_str(), &g_RcInfo), 0);
    ASSERT_EQ(LoadRcFile((dir / "second").c_str(), &g_RcInfo), 0);
    EXPECT_STREQ(g_RcInfo.szPrinterName, "b");
    // The second file replaces the printer name and Copies but does not mention MediaType, which
    // therefore keeps the first file's value.
    EXPECT_EQ(ChangedRows(), "MediaType=Label\nCopies=9\n");

    std::string missing = dir / "missing";
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadRcFile(missing.c_str(), &g_RcInfo), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: " + missing + " :cannot open file !!\n");
    // A file that cannot be opened leaves the table as the last successful load made it.
    EXPECT_EQ(ChangedRows(), "MediaType=Label\nCopies=9\n");
    ResetRcInfo(g_RcInfo);
}

TEST(LineRoutines, ReadLineCutsLongLinesAndRemoveBlanksKeepsOtherControls) {
    TempDir dir;
    // The buffer holds 1023 characters and the terminating null, so 1500 letters come back as 1023
    // and then 477. The newline is not part of the returned text.
    std::string longLine(1500, 'a');
    WriteFileBytes(dir / "lines", longLine + "\nlast");
    FILE* file = std::fopen((dir / "lines").c_str(), "r");
    ASSERT_NE(file, nullptr);
    char buffer[kLineSize];
    ASSERT_NE(ReadLine(buffer, sizeof buffer, file), nullptr);
    EXPECT_EQ(std::string(buffer), std::string(1023, 'a'));
    ASSERT_NE(ReadLine(buffer, sizeof buffer, file), nullptr);
    EXPECT_EQ(std::string(buffer), std::string(477, 'a'));
    // A last line without a newline is still returned; the null pointer comes on the call after
    // it.
    ASSERT_NE(ReadLine(buffer, sizeof buffer, file), nullptr);
    EXPECT_EQ(std::string(buffer), "last");
    EXPECT_EQ(ReadLine(buffer, sizeof buffer, file), nullptr);
    std::fclose(file);

    char line[] = " a\tb = c \r\v";
    // Spaces and tabs go even from inside the text, while CR and vertical tab stay. That is why a
    // selection value from a file with CR LF line ends still carries its CR.
    EXPECT_STREQ(RemoveBlanks(line), "ab=c\r\v");
}

}  // namespace
