// The inspector on broken jobs: each malformation, made by editing the
// bytes of a good job, gives its message, offset and exit status 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "jobinfo-fixture.h"

namespace {

// Bytes in a page header. The messages below repeat this number and the padding's as text, so a
// change here has to be made there as well.
constexpr std::size_t kHeader = 1796;
// The escape byte followed by "%-12345X".
constexpr std::size_t kUelSize = 9;
constexpr std::size_t kPadding = 5768;

// The count is given explicitly because a string made from a literal would end at its first zero
// byte.
std::string Zeros(std::size_t count) { return std::string(count, '\0'); }

// A two-page 6x4 colour job titled "report" and where its parts lie.
// Page 1 has four literal rows of 20 bytes: repeat 0, code 0xFB (6 pixels),
// 18 bytes. Page 2 is white: one row group of 5 bytes: 03 05 ff ff ff.
struct GoodJob {
    // The offsets below count from the start of these bytes and hold for the unedited job only. An
    // edit that inserts or removes bytes shifts all that follows, so its message has to add or
    // subtract the difference.
    std::string bytes;
    std::size_t enterLine = 0;  // start of "@PJL ENTER LANGUAGE=PWGRASTER"
    std::size_t sync = 0;       // "RaS2"
    std::size_t page1 = 0;      // header of page 1
    std::size_t rows1 = 0;      // rows of page 1
    std::size_t page2 = 0;
    std::size_t rows2 = 0;
    std::size_t trailer = 0;    // first UEL of the trailer
};

// Built on first use and then kept, so the filter runs once for all the tests in a process. The
// result is shared and constant: a test has to copy the bytes before it edits them.
const GoodJob& Job() {
    static const GoodJob job = [] {
        RgbPage pattern{6, 4, {}};
        for (int i = 0; i < 72; ++i) pattern.rgb.push_back(static_cast<uint8_t>(i));
        RgbPage white{6, 4, std::vector<uint8_t>(72, 255)};
        JobMaker maker;
        GoodJob g;
        g.bytes = maker.Make({pattern, white}, "", "report");
        g.enterLine = g.bytes.find("@PJL ENTER LANGUAGE=PWGRASTER\n");
        // The ENTER LANGUAGE line is 30 bytes long with its line feed. Of these, the language name
        // takes the 9 from offset 20, which is where the OtherLanguage case writes.
        g.sync = g.enterLine + 30;
        g.page1 = g.sync + 4;
        g.rows1 = g.page1 + kHeader;
        // Four rows of 20 bytes. This and the 5 bytes of page 2 are fixed by how the filter packs
        // these two pictures, so other pictures need other numbers here.
        g.page2 = g.rows1 + 80;
        g.rows2 = g.page2 + kHeader;
        g.trailer = g.rows2 + 5;
        return g;
    }();
    return job;
}

// Overwrites four bytes in place, highest byte first: 16 becomes 00 00 00 10. The length stays the
// same, so the offsets in GoodJob remain right after it. The four bytes must lie inside the
// string, as indexing does not check.
void PutNumber(std::string& bytes, std::size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (24 - 8 * i));
}

// Both parts are functions of the good job because its offsets are known only once the filter has
// run. The table can thus be built, and the tests listed, without running it.
struct Corruption {
    const char* name;
    std::function<void(std::string&, const GoodJob&)> edit;
    // Gets the good job, not the edited one, so offsets past an insertion must add its length
    // themselves.
    std::function<std::string(const GoodJob&)> message;  // without "zxjobinfo: " and the line feed
};

// Offsets count from 0, so the first byte of the job is "at byte 0".
std::string At(std::size_t offset) { return " at byte " + std::to_string(offset); }

// The offset in a message is that of the byte that breaks the rule, or the job's length where
// bytes run out. Row 3 of page 1 starts at rows1 + 40, so its bad run byte is at 41. The code 0xFA
// asks for 257 - 250 = 7 literal pixels, 21 bytes where a row has 18. With 0xFC the row takes 2 +
// 5 x 3 bytes, so the next code is read at 17. A repeat byte of 3 stands for 4 rows, so 4 would
// need a fifth on a page of four.
const std::vector<Corruption>& Corruptions() {
    // Padding of the wrong length is placed by the first byte that does not fit. One zero short,
    // that is the "P" of the next page header, at page2 + 5767; one zero too many, it is the
    // surplus zero itself, at page2 + 5768.
    static const std::vector<Corruption> table = {
        {"MissingUel", [](std::string& b, const GoodJob&) { b.erase(0, kUelSize); },
         [](const GoodJob&) { return "missing UEL" + At(0); }},
        {"PjlLineWithoutPjl", [](std::string& b, const GoodJob&) { b[kUelSize + 6] = 'X'; },
         [](const GoodJob&) { return "PJL header line without \"@PJL\"" + At(kUelSize + 6); }},
        {"MissingEnterLanguage", [](std::string& b, const GoodJob& g) { b.erase(g.enterLine, 30); },
         [](const GoodJob& g) { return "missing ENTER LANGUAGE line" + At(g.enterLine); }},
        {"OtherLanguage", [](std::string& b, const GoodJob& g) { b.replace(g.enterLine + 20, 9, "PCLXLXXXX"); },
         [](const GoodJob& g) { return "unsupported printer language" + At(g.enterLine); }},
        {"EndsInPjlHeader", [](std::string& b, const GoodJob& g) { b.resize(g.enterLine + 10); },
         [](const GoodJob& g) { return "job ends inside the PJL header" + At(g.enterLine + 10); }},
        {"NoSyncWord", [](std::string& b, const GoodJob& g) { b[g.sync + 3] = '3'; },
         [](const GoodJob& g) { return "missing sync word \"RaS2\"" + At(g.sync); }},
        {"ShortPageHeader", [](std::string& b, const GoodJob& g) { b.resize(g.page2 + 1000); },
         [](const GoodJob& g) { return "short page header (1000 of 1796 bytes)" + At(g.page2) + " (page 2)"; }},
        {"HeaderWithoutMark", [](std::string& b, const GoodJob& g) { b[g.page1] = 'p'; },
         [](const GoodJob& g) { return "page header without its \"PwgRaster\" mark" + At(g.page1) + " (page 1)"; }},
        // Near misses of the shapes a cancel gives: the padding where a page
        // header or the sync word stands, then at most one page, the trailer.
        {"CancelPaddingOneByteShort",
         [](std::string& b, const GoodJob& g) { b.insert(g.page2, Zeros(kPadding - 1)); },
         [](const GoodJob& g) { return "short cancel padding (5767 of 5768 zero bytes)" + At(g.page2 + kPadding - 1); }},
        {"CancelPaddingOneByteLong", [](std::string& b, const GoodJob& g) { b.insert(g.page2, Zeros(kPadding + 1)); },
         [](const GoodJob& g) { return "cancel padding longer than 5768 zero bytes" + At(g.page2 + kPadding); }},
        {"JobEndsInCancelPadding", [](std::string& b, const GoodJob& g) { b.replace(g.page2, b.npos, Zeros(100)); },
         [](const GoodJob& g) { return "short cancel padding (100 of 5768 zero bytes)" + At(g.page2 + 100); }},
        {"GarbageAfterCancelPadding",
         [](std::string& b, const GoodJob& g) { b.insert(g.trailer, Zeros(kPadding) + "@PJL"); },
         [](const GoodJob& g) { return "garbage after the cancel padding" + At(g.trailer + kPadding); }},
        // Before any page was sent the padding stands for the sync word too:
        // a page cannot follow without it.
        {"PageWithoutSyncWordAfterCancelPadding",
         [](std::string& b, const GoodJob& g) { b.replace(g.sync, 4, Zeros(kPadding)); },
         [](const GoodJob& g) { return "garbage after the cancel padding" + At(g.sync + kPadding); }},
        {"PageAfterCancelPaddingCutShort",
         [](std::string& b, const GoodJob& g) {
             // The substring is taken before replace changes the string, so it still holds page 2:
             // its header and the first two bytes of its row group. The job then ends before the
             // group's three colour bytes.
             b.replace(g.page2, b.npos, Zeros(kPadding) + b.substr(g.page2, kHeader + 2));
         },
         [](const GoodJob& g) { return "page cut short" + At(g.page2 + kPadding + kHeader + 2) + " (page 2, row 1)"; }},
        {"TwoPagesAfterCancelPadding", [](std::string& b, const GoodJob& g) { b.insert(g.page1, Zeros(kPadding)); },
         [](const GoodJob& g) {
             // The padding goes in after the sync word, so page 1 is the one page allowed to
             // follow it and page 2 is one too many, found 5768 bytes further on than in the good
             // job.
             return "more than one page after the cancel padding" + At(g.page2 + kPadding) + " (page 2)";
         }},
        {"NoTrailerAfterCancelPadding",
         [](std::string& b, const GoodJob& g) { b.replace(g.trailer, b.npos, Zeros(kPadding)); },
         [](const GoodJob& g) { return "missing trailer" + At(g.trailer + kPadding); }},
        {"UnsupportedBitsPerPixel", [](std::string& b, const GoodJob& g) { PutNumber(b, g.page2 + 388, 16); },
         [](const GoodJob& g) { return "unsupported BitsPerPixel 16" + At(g.page2 + 388) + " (page 2)"; }},
        {"UnsupportedColorSpace", [](std::string& b, const GoodJob& g) { PutNumber(b, g.page1 + 400, 6); },
         [](const GoodJob& g) { return "unsupported ColorSpace 6" + At(g.page1 + 400) + " (page 1)"; }},
        {"GreyBitsInColourPage", [](std::string& b, const GoodJob& g) { PutNumber(b, g.page1 + 388, 8); },
         [](const GoodJob& g) { return "BitsPerPixel 8 does not match ColorSpace 19" + At(g.page1 + 388) + " (page 1)"; }},
        {"BytesPerLineNotWidth", [](std::string& b, const GoodJob& g) { PutNumber(b, g.page1 + 392, 17); },
         [](const GoodJob& g) { return "BytesPerLine 17 does not match Width 6" + At(g.page1 + 392) + " (page 1)"; }},
        {"HugeForgedPage",
         [](std::string& b, const GoodJob& g) {
             // Width, height and bytes per line must agree, or the header check would refuse the
             // page first, as in BytesPerLineNotWidth: 3 x 0x55555555 is exactly 0xffffffff. Row 1
             // then wants over four thousand million bytes, so it is still unfilled when the job
             // ends.
             PutNumber(b, g.page2 + 372, 0x55555555);
             PutNumber(b, g.page2 + 376, 0xffffffff);
             PutNumber(b, g.page2 + 392, 0xffffffff);
         },
         // Decoded without a page buffer: it runs on into the trailer.
         [](const GoodJob& g) { return "page cut short" + At(g.bytes.size()) + " (page 2, row 1)"; }},
        {"RunByte80", [](std::string& b, const GoodJob& g) { b[g.rows1 + 2 * 20 + 1] = '\x80'; },
         [](const GoodJob& g) { return "undefined run byte 0x80" + At(g.rows1 + 41) + " (page 1, row 3)"; }},
        {"RowTooLong", [](std::string& b, const GoodJob& g) { b[g.rows1 + 1] = '\xfa'; },
         [](const GoodJob& g) { return "row longer than BytesPerLine 18" + At(g.rows1 + 1) + " (page 1, row 1)"; }},
        // Five pixels instead of six: the sixth pixel's first byte (15) is
        // read as the next run code and asks for 16 pixels.
        {"RowTooShort", [](std::string& b, const GoodJob& g) { b[g.rows1 + 1] = '\xfc'; },
         [](const GoodJob& g) { return "row longer than BytesPerLine 18" + At(g.rows1 + 17) + " (page 1, row 1)"; }},
        {"LineRepeatPastPageEnd", [](std::string& b, const GoodJob& g) { b[g.rows2] = 4; },
         [](const GoodJob& g) { return "line repeat past the end of the page" + At(g.rows2) + " (page 2, row 1)"; }},
        {"PageCutShort", [](std::string& b, const GoodJob& g) { b.resize(g.rows1 + 50); },
         [](const GoodJob& g) { return "page cut short" + At(g.rows1 + 50) + " (page 1, row 3)"; }},
        {"MissingTrailer", [](std::string& b, const GoodJob& g) { b.resize(g.trailer); },
         [](const GoodJob& g) { return "missing trailer" + At(g.trailer); }},
        {"DamagedFirstUel", [](std::string& b, const GoodJob& g) { b[g.trailer + 3] = '2'; },
         [](const GoodJob& g) { return "damaged trailer" + At(g.trailer + 3); }},
        {"DamagedEojLine", [](std::string& b, const GoodJob& g) { b[g.trailer + kUelSize + 1] = 'X'; },
         [](const GoodJob& g) { return "damaged trailer" + At(g.trailer + kUelSize + 1); }},
        {"EndsAfterEojLine", [](std::string& b, const GoodJob&) { b.resize(b.size() - 1 - kUelSize); },
         [](const GoodJob& g) { return "trailer cut short" + At(g.bytes.size() - 1 - kUelSize); }},
        {"NoFinalLineFeed", [](std::string& b, const GoodJob&) { b.pop_back(); },
         [](const GoodJob& g) { return "trailer cut short" + At(g.bytes.size() - 1); }},
        {"TrailingGarbage", [](std::string& b, const GoodJob&) { b += "@PJL"; },
         [](const GoodJob& g) { return "trailing garbage" + At(g.bytes.size()); }},
    };
    // The trailer ends in a UEL and a line feed, 10 bytes. Cutting those leaves a job that stops
    // right after the EOJ line, while cutting the line feed alone is already an error.
    return table;
}

// Keeps failure output to the case's name; the function objects would otherwise be dumped as
// bytes.
void PrintTo(const Corruption& corruption, std::ostream* out) { *out << corruption.name; }

class CorruptTest : public ::testing::TestWithParam<Corruption> {};

// One run per case, without previews.
TEST_P(CorruptTest, IsReportedWithOffsetAndStatus1) {
    const GoodJob& good = Job();
    // These two checks prove the offsets worked out in Job(), first and last. If the filter came
    // to pack the rows differently, the tests would stop here and not fail with puzzling messages
    // from edits at the wrong places.
    ASSERT_EQ(good.bytes.substr(good.sync, 4), "RaS2");
    ASSERT_EQ(good.bytes.substr(good.trailer), TrailerFor("report"));
    std::string job = good.bytes;
    // Edits the copy, and takes its positions from the untouched job.
    GetParam().edit(job, good);
    RunResult run = RunProgram(JobInfoPath(), {}, WithInput(job));
    // Compares all of standard error, so a second message after the first fault fails the test
    // too.
    EXPECT_EQ(run.err, "zxjobinfo: " + GetParam().message(good) + "\n");
    EXPECT_EQ(run.status, 1);
    // The totals line stands for a job read to its end, which none of these is.
    EXPECT_EQ(run.out.find("Total:"), std::string::npos);
}

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Jobs, CorruptTest, ::testing::ValuesIn(Corruptions()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JobInfoProgram, MalformedPageLeavesNoPreviewButEarlierPagesStay) {
    const GoodJob& good = Job();
    TempDir dir;
    // Keeps 03 05 of page 2's group and drops its three colour bytes, so the page breaks off after
    // its header was accepted and its first row begun.
    std::string job = good.bytes.substr(0, good.rows2 + 2);
    RunResult run = RunProgram(JobInfoPath(), {"-o", dir / "p"}, WithInput(job));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zxjobinfo: page cut short" + At(good.rows2 + 2) + " (page 2, row 1)\n");
    // Everything up to the fault is still reported.
    EXPECT_NE(run.out.find("PJL: @PJL ENTER LANGUAGE=PWGRASTER\nPage 1: 6x4 pixels"), std::string::npos);
    // A page's line comes only once its rows are complete, as it states their encoded size.
    EXPECT_EQ(run.out.find("Page 2"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir / "p-001.png"));
    // Page 2 had a good header but no complete row, and even so no partial or empty file may stay
    // behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "p-002.png"));
}

}  // namespace
