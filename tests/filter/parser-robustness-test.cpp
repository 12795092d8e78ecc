// Every reader of outside input, fed a few thousand mutated inputs: it must
// give one of its documented results and never touch memory it does not own
// (the sanitizer build turns any such access into a failure).
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "filter-fixture.h"
#include "job-settings.h"
#include "page-input.h"
#include "ppm-reader.h"
#include "zxfiletool.h"

namespace {

// Rounds per test, each with a newly mutated input.
constexpr int kRounds = 1000;

// Changes, inserts or deletes a few bytes of `seed`, and sometimes cuts it.
std::string Mutate(const std::string& seed, std::mt19937& random) {
    std::string text = seed;
    // Mostly characters that mean something to one of the parsers, so that edits hit their
    // branches. \xff is negative where char is signed, which exposes code that indexes a table
    // with a plain char.
    const char alphabet[] = "P6 \n\r\t#:[]=~{}\"0123456789-xA4aZ\xff";
    int edits = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < edits; ++i) {
        // The test for empty text avoids a remainder by zero, as earlier edits may have deleted
        // everything.
        std::size_t at = text.empty() ? 0 : random() % text.size();
        // The -1 leaves out the literal's terminating zero.
        char c = alphabet[random() % (sizeof alphabet - 1)];
        switch (random() % 4) {
            case 0: if (!text.empty()) text[at] = c; break;
            case 1: text.insert(text.begin() + static_cast<long>(at), c); break;
            case 2: if (!text.empty()) text.erase(at, 1); break;
            // Inserts up to 1499 copies of one character, to make fields longer than fixed-size
            // buffers.
            default: text.insert(at, std::string(random() % 1500, c)); break;
        }
    }
    // The new length is between 0 and the full size, so inputs may end inside any field or be
    // empty.
    if (random() % 5 == 0) text.resize(random() % (text.size() + 1));
    return text;
}

TEST(ParserRobustness, PpmHeader) {
    // A fixed seed gives the same inputs on every run, so a failure can be repeated.
    std::mt19937 random(1);
    TempDir dir;
    for (int round = 0; round < kRounds; ++round) {
        std::string bytes = Mutate("P6\n# c\n600 800\n255\n\x01\x02", random);
        WriteFileBytes(dir / "in", bytes);
        PageInput input(::open((dir / "in").c_str(), O_RDONLY), true);
        int result = ReadPpmHeader(input);
        // No exact result is known for a mutated input, so only the set of allowed results is
        // checked.
        EXPECT_TRUE(result == 0 || result == 1 || result == -1) << bytes;
    }
}

TEST(ParserRobustness, RcFile) {
    std::mt19937 random(2);
    const std::string seed = "[xy100]\n# comment\nMediaType = Thin\nCopies=70000\nPageSize=A4\nZXSkipBlank=ON\n";
    TempDir dir;
    for (int round = 0; round < kRounds; ++round) {
        WriteFileBytes(dir / "rc", Mutate(seed, random));
        // LoadRcFile fills a global. Without the reset a printer name from an earlier round could
        // stand in for this round's.
        ResetRcInfo(g_RcInfo);
        int result = LoadRcFile((dir / "rc").c_str(), &g_RcInfo);
        EXPECT_TRUE(result == 0 || result == ERR_INVALID_PRINTER_NAME);
        // strlen also relies on the name being terminated, whatever length the file gave it.
        EXPECT_LE(std::strlen(g_RcInfo.szPrinterName), static_cast<std::size_t>(kPrinterNameMax));
    }
    ResetRcInfo(g_RcInfo);
}

TEST(ParserRobustness, PaperFiles) {
    std::mt19937 random(3);
    TempDir dir;
    // The printer name and ZXDATADIR together lead the geometry reader to the m1/bin/inf files
    // written below.
    std::strcpy(g_RcInfo.szPrinterName, "m1");
    ::setenv("ZXDATADIR", dir.path().c_str(), 1);
    for (int round = 0; round < kRounds; ++round) {
        WriteFileBytes(dir / "pi", Mutate("Paper Info 600 dpi\nLetter: 8 5\nA4: 4960 7016\n", random));
        WriteFileBytes(dir / "m1/bin/inf/ImagingArea", Mutate("A4:\t12\t830\t583\t830\n", random));
        WriteFileBytes(dir / "m1/bin/inf/PaperDimension", Mutate("A4:\t595\t842\n", random));
        JobSettings settings;
        int info = ReadPaperInfo((dir / "pi").c_str(), "A4", settings);
        EXPECT_TRUE(info == 0 || info == ERR_PAPERINF_FORMAT || info == ERR_PAPER_INFO_NOT_FOUND);
        // Runs even when paper info was rejected, so both readers see mutated input in every
        // round.
        int geometry = ReadPaperGeometry(g_RcInfo, "A4", settings);
        EXPECT_TRUE(geometry == 0 || geometry == ERR_PAPER_INFO_NOT_FOUND ||
                    geometry == ERR_IMAGING_AREA_FORMAT || geometry == ERR_PAPER_DIMENSION_FORMAT);
    }
    ::unsetenv("ZXDATADIR");
    ResetRcInfo(g_RcInfo);
}

}  // namespace
