// The numbered error messages, byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <string>

#include "process-runner.h"
#include "zxfiletool.h"

namespace {

struct MessageCase {
    unsigned code;
    const char* text;       // nullptr: no text given
    const char* expected;   // what reaches standard error
};

// The two separators differ on purpose of the comparison: codes 1, 2, 6, 11 and 12 put " :" after
// the text, while 7 and 8 put ": ". Without a text, codes 1, 2, 11 and 12 drop the separator too.
// Codes 3, 4, 5 and 9 leave a given text out, and 0, 13, 14 and 99 print nothing.
constexpr MessageCase kMessages[] = {
    {1, "/x/rc", "Error: /x/rc :cannot open file !!\n"},
    {1, nullptr, "Error: cannot open file !!\n"},
    {2, "-md Foo", "Error: -md Foo :invalid option !!\n"},
    {2, nullptr, "Error: invalid option !!\n"},
    {3, "ignored", "Error: exception handling !!\n"},
    {4, "ignored", "Error: section not found !!\n"},
    {5, "ignored", "Error: invalid printer name at rc-file !!\n"},
    {5, nullptr, "Error: invalid printer name at rc-file !!\n"},
    {6, "A4", "Error: A4 :invalid format found in paperinf !!\n"},
    {7, "A4", "Error: A4: paper info not found in paperinf !!\n"},
    {8, "zz9", "Error: zz9: this model is not supported !!\n"},
    {9, "ignored", "Error: memory allocation failed !!\n"},
    {10, nullptr, "Error: error occurred at print phase !!\n"},
    {11, "-md Thick", "Error: -md Thick :prohibited item is selected !!\n"},
    {11, nullptr, "Error: prohibited item is selected !!\n"},
    {12, "-copies 100", "Error: -copies 100 :out of setting range !!\n"},
    {12, nullptr, "Error: out of setting range !!\n"},
    {0, "x", ""},
    {13, "x", ""},
    {14, nullptr, ""},
    {99, "x", ""},
};

TEST(PrintError, PrintsTheFixedMessageAndReturnsTheCode) {
    for (const MessageCase& c : kMessages) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " text " << (c.text ? c.text : "(none)"));
        testing::internal::CaptureStderr();
        unsigned result = PrintError(c.code, c.text);
        std::string err = testing::internal::GetCapturedStderr();
        // The code comes back unchanged even for numbers that have no message, such as 99.
        EXPECT_EQ(result, c.code);
        EXPECT_EQ(err, c.expected);
    }
}

TEST(PrintError, LongTextIsPrintedWhole) {
    // A text this long would come out cut if the message were built in a small fixed buffer.
    std::string text(5000, 'p');
    testing::internal::CaptureStderr();
    PrintError(ERR_OPEN_FILE, text.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: " + text + " :cannot open file !!\n");
}

}  // namespace

TEST(DebugLog, AppendsToAPrivateFileAndRefusesSymlinks) {
    TempDir dir;
    std::string path = dir / "debuglog.txt";
    // The second round opens a file that already has content, so truncating on open would lose
    // "first".
    for (const char* text : {"first\n", "second\n"}) {
        FILE* log = OpenDebugLog(path.c_str());
        ASSERT_NE(log, nullptr);
        std::fputs(text, log);
        std::fclose(log);
    }
    EXPECT_EQ(ReadFileBytes(path), "first\nsecond\n");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    std::string link = dir / "link.txt";
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    // The link's target is a file that was opened without trouble above, so the null result comes
    // from the link itself. The read after it shows that the target was left as it was.
    EXPECT_EQ(OpenDebugLog(link.c_str()), nullptr);
    EXPECT_EQ(ReadFileBytes(path), "first\nsecond\n");
}
