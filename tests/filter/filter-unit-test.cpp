// Unit tests of the filter's pieces whose contracts are subtle: the row
// encoder, the grey rule, the PPM header grammar, the PJL header variants and
// the paper lookups.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>

#include "filter-fixture.h"
#include "gray-convert.h"
#include "job-loop.h"
#include "page-encoder.h"
#include "page-input.h"
#include "pjl-header.h"
#include "ppm-reader.h"
#include "pwg-header.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Encodes one row with a fresh encoder and returns just the bytes produced. `repeat` ends up in
// the first byte as its value minus one: 1 gives 0x00, 3 gives 0x02.
Bytes Encode(const Bytes& row, uint32_t pixelSize, uint32_t repeat = 1) {
    RowEncoder encoder;
    encoder.pixelSize = pixelSize;
    // The length is in bytes, not pixels: two colour pixels make 6.
    encoder.rowLength = static_cast<uint32_t>(row.size());
    encoder.repeatCount = repeat;
    // EncodeRow returns the number of bytes it wrote. The output buffer may be longer, so the
    // result is cut to n.
    int64_t n = EncodeRow(encoder, row.data());
    return Bytes(encoder.output.begin(), encoder.output.begin() + n);
}

// After the repeat byte come runs. A repeat run is its length minus one and the pixel; a literal
// run is 257 minus its length and the pixels. So 5 5 5 7 8 9 9 gives 02 05, then FF 07 08 (257 - 2
// = 255), then 01 09. An empty row is the repeat byte alone.
TEST(EncodeRow, GreyRuns) {
    struct Case {
        Bytes row, encoded;
    };
    const Case cases[] = {
        {{5, 5, 5, 7, 8, 9, 9}, {0x00, 0x02, 0x05, 0xFF, 0x07, 0x08, 0x01, 0x09}},
        {{1, 2}, {0x00, 0xFF, 0x01, 0x02}},
        {{4}, {0x00, 0x00, 0x04}},
        {{}, {0x00}},
        {{1, 2, 2}, {0x00, 0x00, 0x01, 0x01, 0x02}},        // literal of one pixel
        {{1, 2, 3}, {0x00, 0xFE, 0x01, 0x02, 0x03}},        // the last pixel joins the literal
        {{7, 7, 9}, {0x00, 0x01, 0x07, 0x00, 0x09}},        // lone last pixel
    };
    for (const Case& c : cases) EXPECT_EQ(Encode(c.row, 1), c.encoded);
}

TEST(EncodeRow, RunsStopAt128Pixels) {
    // 300 = 128 + 128 + 44, so the control bytes are 7F, 7F and 43 = 2B.
    Bytes same(300, 0x11);
    EXPECT_EQ(Encode(same, 1), (Bytes{0x00, 0x7F, 0x11, 0x7F, 0x11, 0x2B, 0x11}));
    Bytes ramp(130);
    // The values 0 to 129 do not wrap, so no two neighbours are equal and the whole row is
    // literal.
    for (int i = 0; i < 130; ++i) ramp[i] = static_cast<uint8_t>(i);
    Bytes encoded = Encode(ramp, 1);
    // Repeat byte, then 1 + 128 bytes for the full literal run, then 1 + 2 for the rest. The
    // second control byte is therefore at index 130.
    ASSERT_EQ(encoded.size(), 1u + 129u + 3u);
    EXPECT_EQ(encoded[1], 0x81);  // 128 literal pixels
    EXPECT_EQ(encoded[130], 0xFF);  // then the last two
}

// The encoding pixel by pixel, the plain way: a repeat run takes up to 128
// equal pixels, a literal run the pixels up to the next equal pair.
Bytes ReferenceEncoding(const Bytes& row, std::size_t size) {
    // Returns a copy of pixel k, so pixels of any size compare with ==.
    auto pixel = [&](std::size_t k) { return Bytes(row.begin() + long(k * size), row.begin() + long((k + 1) * size)); };
    // The repeat byte is fixed at zero, so this matches Encode only with its default `repeat` of
    // 1.
    Bytes out{0x00};
    std::size_t i = 0, n = row.size() / size;
    // Each pass consumes at least one pixel, by a repeat run or by a literal run, so the loop
    // ends.
    while (i < n) {
        std::size_t run = 1;
        while (i + run < n && run < 128 && pixel(i + run) == pixel(i)) ++run;
        // A lone last pixel is written as a repeat run of one, control byte 0, rather than as a
        // literal.
        if (run > 1 || i + 1 == n) {
            out.push_back(static_cast<uint8_t>(run - 1));
            for (uint8_t byte : pixel(i)) out.push_back(byte);
            i += run;
            continue;
        }
        // Pixel i is known to differ from the next one. A further pixel joins unless it equals its
        // own successor; the last pixel has none and joins. In 1 2 2 the count stays 1, in 1 2 3
        // it reaches 3.
        std::size_t count = 1;
        while (i + count < n && count < 128 && (i + count + 1 == n || pixel(i + count) != pixel(i + count + 1))) ++count;
        // A count of 1 gives 256, which the cast turns into 0x00, the same byte as a repeat run of
        // one. A count of 128 gives 0x81, so 0x80 is never written.
        out.push_back(static_cast<uint8_t>(257 - count));
        out.insert(out.end(), row.begin() + long(i * size), row.begin() + long((i + count) * size));
        i += count;
    }
    return out;
}

TEST(EncodeRow, RunsOfEveryLengthAtEveryOffset) {
    // Repeat runs end anywhere within the eight-byte words they are scanned
    // in: before a pixel that differs in any one byte, at the row's end or at
    // 128 pixels.
    struct Case {
        std::size_t size;
        Bytes run, stop;
    };
    // The stop pixel differs from the run in the last, the first or the middle byte, so a
    // comparison that skips one byte position is caught.
    const Case cases[] = {{1, {0x33}, {0x34}}, {3, {0x33, 0x34, 0x35}, {0x33, 0x34, 0x36}},
                          {3, {0x33, 0x34, 0x35}, {0x32, 0x34, 0x35}}, {3, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFE, 0xFF}}};
    for (const Case& c : cases) {
        for (std::size_t lead = 0; lead < 10; ++lead) {
            // Lengths to 140 cross the 128-pixel limit, and leads of 0 to 9 pixels shift where the
            // run starts. With four cases and three tails that makes 16800 rows.
            for (std::size_t length = 1; length <= 140; ++length) {
                for (std::size_t tail = 0; tail < 3; ++tail) {
                    Bytes row;
                    // The lead bytes run from 100 to at most 126, all distinct and different from
                    // the run's, so the lead forms no run of its own and does not lengthen the
                    // tested one.
                    for (std::size_t k = 0; k < lead * c.size; ++k) row.push_back(static_cast<uint8_t>(100 + k));
                    for (std::size_t k = 0; k < length; ++k) row.insert(row.end(), c.run.begin(), c.run.end());
                    // The first tail pixel is the stop pixel; with no tail the run ends at the
                    // row's end.
                    if (tail > 0) row.insert(row.end(), c.stop.begin(), c.stop.end());
                    // Starts at c.size because the stop pixel already fills the first tail place.
                    // Only a tail of two adds bytes here.
                    for (std::size_t k = c.size; k < tail * c.size; ++k) row.push_back(static_cast<uint8_t>(200 + k));
                    // ASSERT ends the test at the first mismatch instead of reporting thousands of
                    // related ones.
                    ASSERT_EQ(Encode(row, static_cast<uint32_t>(c.size)), ReferenceEncoding(row, c.size))
                        << c.size << " " << lead << " " << length << " " << tail;
                }
            }
        }
    }
}

// 4960 pixels are 38 runs of 128 and one of 96. Each run takes 4 bytes, so the row is 1 + 39 * 4 =
// 157 bytes, and the last control byte is 95 = 0x5F.
TEST(EncodeRow, WhiteColourRowOfA4) {
    Bytes white(4960 * 3, 0xFF);
    Bytes encoded = Encode(white, 3);
    ASSERT_EQ(encoded.size(), 157u);
    EXPECT_EQ(encoded[0], 0x00);
    for (int run = 0; run < 38; ++run) {
        EXPECT_EQ(Bytes(encoded.begin() + 1 + run * 4, encoded.begin() + 5 + run * 4),
                  (Bytes{0x7F, 0xFF, 0xFF, 0xFF}));
    }
    EXPECT_EQ(Bytes(encoded.end() - 4, encoded.end()), (Bytes{0x5F, 0xFF, 0xFF, 0xFF}));
}

TEST(EncodeRow, ColourPixelsCompareAllThreeBytes) {
    // The third pixel shares its first two bytes with the others. Comparing fewer than three bytes
    // would make one run of three instead of a run of two and a lone last pixel.
    Bytes row = {1, 2, 3, 1, 2, 3, 1, 2, 4};
    EXPECT_EQ(Encode(row, 3, 3), (Bytes{0x02, 0x01, 1, 2, 3, 0x00, 1, 2, 4}));
}

using GreyConverter = void (*)(uint8_t*, const uint8_t*, int64_t);

// The filter's converter (vector instructions where the processor has them)
// and the plain one must both give the grey rule exactly.
const std::pair<const char*, GreyConverter> kGreyConverters[] = {{"ConvertRowToGray", ConvertRowToGray},
                                                                 {"ConvertRowToGrayPlain", ConvertRowToGrayPlain}};

// The rule is 0.3 r + 0.59 g + 0.11 b, cut to an integer: pure red gives 76.5 and so 76. Neutral
// 23 ends just below 23 in double precision and becomes 22, which integer or fused arithmetic
// could easily miss.
TEST(ConvertRowToGray, ExactRule) {
    struct Case {
        uint8_t r, g, b, grey;
    };
    const Case cases[] = {{255, 255, 255, 255}, {0, 0, 0, 0},    {23, 23, 23, 22},
                          {252, 252, 252, 251}, {255, 0, 0, 76}, {0, 255, 0, 150},
                          {0, 0, 255, 28},      {10, 200, 90, 130}};
    for (auto [name, convert] : kGreyConverters) {
        for (const Case& c : cases) {
            uint8_t rgb[3] = {c.r, c.g, c.b};
            // Starts at a value that is no expected result, so a converter that writes nothing
            // fails.
            uint8_t grey = 0xAA;
            convert(&grey, rgb, 1);
            EXPECT_EQ(grey, c.grey) << name << " " << int(c.r) << "," << int(c.g) << "," << int(c.b);
        }
        // Every neutral level agrees with the rule computed step by step.
        for (int v = 0; v < 256; ++v) {
            Page page = Page::Solid(1, 1, static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v));
            uint8_t grey = 0;
            convert(&grey, page.rgb.data(), 1);
            EXPECT_EQ(grey, page.Grey()[0]) << name << " " << v;
        }
    }
}

TEST(ConvertRowToGray, EveryColourAgreesWithTheRule) {
    // The rule computed step by step, in double precision with each product
    // rounded before the additions, for all 2^24 colours.
    for (auto [name, convert] : kGreyConverters) {
        // One row holds all 256 blues for a given red and green. This keeps the calls to 65536 per
        // converter and also gives the vector code a long row to work on.
        std::vector<uint8_t> row(256 * 3), grey(256);
        int wrong = 0;
        for (int r = 0; r < 256; ++r) {
            for (int g = 0; g < 256; ++g) {
                for (int b = 0; b < 256; ++b) {
                    row[3 * b] = static_cast<uint8_t>(r);
                    row[3 * b + 1] = static_cast<uint8_t>(g);
                    row[3 * b + 2] = static_cast<uint8_t>(b);
                }
                convert(grey.data(), row.data(), 256);
                for (int b = 0; b < 256; ++b) {
                    // volatile forces every product and sum to be stored as a plain double.
                    // Without it the compiler could fuse a multiplication with an addition or keep
                    // extra precision, and a value close to an integer would be cut to another
                    // level. The order, blue and green before red, matters for the same reason.
                    volatile double blue = b * 0.11, green = g * 0.59, red = r * 0.3;
                    volatile double sum = blue + green;
                    volatile double value = sum + red;
                    uint8_t got = grey[static_cast<std::size_t>(b)];
                    // The counter moves only on a mismatch, and every mismatch is counted, but
                    // just the first five are printed.
                    if (got != static_cast<uint8_t>(value) && ++wrong <= 5) {
                        ADD_FAILURE() << name << ": " << r << "," << g << "," << b << " gives " << int(got);
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0) << name;
    }
}

TEST(ConvertRowToGray, RowsOfAnyLengthAtAnyAddress) {
    // Runs of 16 white pixels, mixed runs and the tail all agree with the
    // plain conversion, and nothing beyond the row is written.
    std::vector<uint8_t> source(3 * 70 + 1);
    // In every 20 pixels, 17 are white and 3 are mixed. Seventeen is enough for a full block of 16
    // white pixels, and the period of 20 moves the mixed ones through the blocks.
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = (i / 3) % 20 < 17 ? 0xFF : static_cast<uint8_t>(i * 37);
    for (int offset = 0; offset < 2; ++offset) {
        for (int count = 0; count <= 69; ++count) {
            // Writing starts at index 1 and reaches index 69 at most, so one byte before and at
            // least two after keep 0xAA. Comparing whole buffers therefore also finds stray
            // writes, and a count of 0 must change nothing.
            std::vector<uint8_t> out(72, 0xAA), plain(72, 0xAA);
            ConvertRowToGray(out.data() + 1, source.data() + offset, count);
            ConvertRowToGrayPlain(plain.data() + 1, source.data() + offset, count);
            ASSERT_EQ(out, plain) << "count " << count << ", offset " << offset;
        }
    }
}

// Runs the header reader on `bytes` and reports its result and the byte
// that follows the header.
std::pair<int, int> ReadHeader(const std::string& bytes) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    // Everything is written before anyone reads. That works because these short headers fit the
    // pipe's buffer; a long input would block here. The write end is closed next so that the
    // reader sees the end of the input.
    EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds[1]);
    PageInput input(fds[0], true);
    int result = ReadPpmHeader(input);
    // The next byte is read only after a good header; -2 marks that it was not.
    return {result, result == 0 ? input.GetChar() : -2};
}

// 0 is a good header, 1 no input at all, -1 a malformed one. One whitespace byte separates fields,
// so two spaces fail, and so does a comment ending in \r\n, because \r already ends it. A field
// may have 70 characters but not 71, and "6x0" is accepted.
TEST(ReadPpmHeader, Grammar) {
    struct Case {
        std::string bytes;
        int result;
    };
    const Case cases[] = {
        {"P6\n600 800\n255\nX", 0},
        {"P6 600 800 255 X", 0},
        {"P6\n#comment\n600 800\n255\nX", 0},
        {"#lead\nP6\n600 800\n255\nX", 0},
        {"P6\n#c1\n6#x\n#c2\r8 255\nX", 0},
        {"P6\n1 1\n1\nX", 0},
        {"P6\n6x0 800\n255\nX", 0},
        {"P6\n#comment\n\n600 800\n255\nX", -1},
        {"P6\n#comment\r\n600 800\n255\nX", -1},
        {"P6\n600  800\n255\nX", -1},
        {" P6\n600 800\n255\nX", -1},
        {"\nP6\n600 800\n255\nX", -1},
        {"P5\n600 800\n255\nX", -1},
        {"P66\n600 800\n255\nX", -1},
        {"P6\n6", -1},
        {"P6\n600 800\n255", -1},
        {"P6\n" + std::string(71, '1') + " 8\n255\nX", -1},
        {"P6\n" + std::string(70, '1') + " 8\n255\nX", 0},
        {"", 1},
    };
    for (const Case& c : cases) {
        auto [result, next] = ReadHeader(c.bytes);
        EXPECT_EQ(result, c.result) << c.bytes;
        // Finding X shows that exactly one byte after the last number was consumed and the pixel
        // data starts at the right place.
        if (c.result == 0) {
            EXPECT_EQ(next, 'X') << c.bytes;
        }
    }
}

class PjlHeaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The header depends on the environment as well as on the settings. Variables left by the
        // calling shell or an earlier test would change the expected text.
        for (const char* name : {"PASSWORD", "OWNER", "TITLE", "ZXREDVAL", "OUTPUTTRAY"}) ::unsetenv(name);
        settings = JobSettings{};
        settings.pageSize = 9;
        settings.monoColor = 2;
        settings.resolution = 2;
        settings.colorMatching = 3;
    }
    // Clears the variables again for later tests in the same process.
    void TearDown() override { SetUp(); }
    std::string Header() { return BuildPjlHeader(settings); }
    JobSettings settings;
};

TEST_F(PjlHeaderTest, DefaultsGiveThe400ByteHeader) {
    EXPECT_EQ(Header(), kDefaultHeader);
    EXPECT_EQ(Header().size(), 400u);
    ::setenv("PASSWORD", "", 1);  // empty counts as absent
    EXPECT_EQ(Header(), kDefaultHeader);
}

// Text is read as a leading number: "abc" and -7 count as 0, " 1x" as 1, values above 168 as 168,
// and 4294967297, which is 2^32 + 1, as 1. The words step in rows of 13: entry 12 is 9FFF, 13 is
// FFF7, and 14 = 13 + 1 combines both first steps as F7F7.
TEST_F(PjlHeaderTest, SpecialRed) {
    const std::pair<const char*, const char*> cases[] = {
        {"0", "0x00FFFF"}, {"-7", "0x00FFFF"}, {"abc", "0x00FFFF"}, {"168", "0x009F9F"},
        {"500", "0x009F9F"}, {"14", "0x00F7F7"}, {" 1x", "0x00F7FF"}, {"4294967297", "0x00F7FF"}};
    for (auto [value, word] : cases) {
        ::setenv("ZXREDVAL", value, 1);
        std::string header = Header();
        // The neighbouring line is part of the search text, so the word's length and the line's
        // place are checked too.
        EXPECT_NE(header.find(std::string("\n@PJL SET SPECIALRED=") + word + "\n@PJL SET STRINGCODESET"),
                  std::string::npos)
            << value;
    }
    EXPECT_EQ(SpecialRedEntry(12), 0x009FFFu);
    EXPECT_EQ(SpecialRedEntry(13), 0x00FFF7u);
}

TEST_F(PjlHeaderTest, SettingsLines) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*apply)(JobSettings&);
        // The text may span several lines; it then also fixes their order.
        const char* present;
        // Null means there is nothing to check for absence.
        const char* absent;
    };
    const Case cases[] = {
        {"manual feed", [](JobSettings& s) { s.inputSlot = 7; }, "MANUALFEED=ON\n@PJL SET LESSPAPERCURL",
         "SOURCETRAY"},
        {"unknown tray", [](JobSettings& s) { s.inputSlot = 9; }, "SOURCETRAY=AUTO\n", "MANUALFEED=ON"},
        {"MP tray", [](JobSettings& s) { s.inputSlot = 6; }, "SOURCETRAY=MPTRAY\n", nullptr},
        {"B6", [](JobSettings& s) { s.pageSize = 35; }, "PAPER=B6\n", nullptr},
        {"unknown paper", [](JobSettings& s) { s.pageSize = 257; }, "PAPER=LETTER\n", nullptr},
        {"3x5", [](JobSettings& s) { s.pageSize = 261; }, "PAPER=P3X5\n", nullptr},
        {"media 4", [](JobSettings& s) { s.mediaType = 4; }, "MEDIATYPE=REGULAR\n", nullptr},
        {"media bond", [](JobSettings& s) { s.mediaType = 6; }, "MEDIATYPE=BOND\n", nullptr},
        {"media 13", [](JobSettings& s) { s.mediaType = 13; }, "MEDIATYPE=REGULAR\n", nullptr},
        {"full colour", [](JobSettings& s) { s.monoColor = 1; }, "RENDERMODE=COLOR\n@PJL SET COLORADAPT=OFF\n",
         nullptr},
        {"mono", [](JobSettings& s) { s.monoColor = 0; }, "RENDERMODE=GRAYSCALE\n@PJL SET COLORADAPT=OFF\n",
         nullptr},
        {"toner save", [](JobSettings& s) { s.tonerSaveMode = 1; }, "ECONOMODE=ON\n", "ECONOPRINT"},
        {"normal resolution", [](JobSettings& s) { s.resolution = 1; }, "APTMODE=OFF\n", nullptr},
        {"tumble", [](JobSettings& s) { s.duplex = 1; }, "DUPLEX=ON\n", nullptr},
        {"duplex 3", [](JobSettings& s) { s.duplex = 3; }, "DUPLEX=OFF\n", nullptr},
        {"less curl", [](JobSettings& s) { s.improveOutput = 1; },
         "LESSPAPERCURL=ON\n@PJL SET FIXINTENSITYUP=OFF\n", nullptr},
        {"fix intensity", [](JobSettings& s) { s.improveOutput = 2; },
         "LESSPAPERCURL=OFF\n@PJL SET FIXINTENSITYUP=ON\n", nullptr},
        {"auto matching", [](JobSettings&) {}, "COLORMODE=AUTO\n@PJL SET FIDELITY", "BRIGHTNESS"},
        {"normal matching",
         [](JobSettings& s) {
             // Contrast, red and green are left alone and must appear as 0, while -5 shows that
             // negative values keep their sign.
             s.colorMatching = 1;
             s.brightness = -5;
             s.gray = 1;
             s.blueKey = 20;
         },
         "COLORMODE=NORMAL\n@PJL SET IMPROVEGRAY=ON\n@PJL SET UCRGCRFORIMAGE=OFF\n@PJL SET BRIGHTNESS=-5\n"
         "@PJL SET CONTRAST=0\n@PJL SET DENSITYRED=0\n@PJL SET DENSITYGREEN=0\n@PJL SET DENSITYBLUE=20\n"
         "@PJL SET FIDELITY=TRUE\n",
         nullptr},
        {"no matching", [](JobSettings& s) { s.colorMatching = 0; }, "COLORMODE=NONE\n@PJL SET IMPROVEGRAY=OFF",
         nullptr},
        {"vivid", [](JobSettings& s) { s.colorMatching = 2; }, "COLORMODE=VIVID\n", nullptr},
    };
    for (const Case& c : cases) {
        // Restores the defaults, so a case differs from them only by its own change.
        SetUp();
        c.apply(settings);
        std::string header = Header();
        EXPECT_NE(header.find(c.present), std::string::npos) << c.name << "\n" << header;
        if (c.absent != nullptr) {
            EXPECT_EQ(header.find(c.absent), std::string::npos) << c.name;
        }
    }
}

TEST_F(PjlHeaderTest, OutputTray) {
    // The value must be exactly "OFF"; lower case or a trailing space selects AUTO without the
    // FINISH line.
    const std::pair<const char*, const char*> cases[] = {
        {"OFF", "@PJL SET OUTBIN=UPPER\n@PJL SET FINISH=NONE\n"},
        {"off", "@PJL SET OUTBIN=AUTO\n@PJL SET LESSPAPERCURL"},
        {"OFF ", "@PJL SET OUTBIN=AUTO\n"},
    };
    for (auto [value, lines] : cases) {
        ::setenv("OUTPUTTRAY", value, 1);
        EXPECT_NE(Header().find(std::string("SOURCETRAY=AUTO\n") + lines), std::string::npos) << value;
    }
    ::setenv("OUTPUTTRAY", "", 1);
    // An empty value counts as absent and drops the line altogether.
    EXPECT_EQ(Header().find("OUTBIN"), std::string::npos);
}

TEST_F(PjlHeaderTest, OwnerWithoutTitle) {
    ::setenv("OWNER", "bob", 1);
    std::string header = Header();
    EXPECT_NE(header.find("@PJL SET USERNAME=\"bob\"\n@PJL SET LOGINUSER=\"bob\"\n"), std::string::npos);
    EXPECT_EQ(header.find("JOBNAME"), std::string::npos);
    EXPECT_EQ(header.find("JOB NAME"), std::string::npos);
    // With no title set, the trailer names no job either.
    EXPECT_EQ(BuildPjlTrailer(), kPlainTrailer);
}

TEST(PwgHeader, GreyAndColourFields) {
    // Reads a big-endian 32-bit field. The bytes are widened to unsigned first, as shifting a
    // promoted int by 24 could overflow.
    auto field = [](const std::array<uint8_t, kPwgHeaderSize>& h, std::size_t offset) {
        return (uint32_t{h[offset]} << 24) | (uint32_t{h[offset + 1]} << 16) | (uint32_t{h[offset + 2]} << 8) |
               h[offset + 3];
    };
    JobSettings s;
    s.pixelWidth = 100;
    s.pixelHeight = 50;
    // 300 bytes a line is used for colour only: grey needs one byte a pixel and must report 100.
    s.bytesPerLine = 300;
    s.paperWidth = -1;  // sign-extended
    s.monoColor = 0;
    auto grey = BuildPwgHeader(s);
    EXPECT_EQ(field(grey, 388), 8u);
    EXPECT_EQ(field(grey, 392), 100u);
    EXPECT_EQ(field(grey, 400), 18u);
    EXPECT_EQ(field(grey, 420), 1u);
    EXPECT_EQ(field(grey, 352), 0xFFFFFFFFu);
    // Only the colour mode changes between the two headers, so every difference comes from it.
    s.monoColor = 1;
    auto colour = BuildPwgHeader(s);
    EXPECT_EQ(field(colour, 388), 24u);
    EXPECT_EQ(field(colour, 392), 300u);
    EXPECT_EQ(field(colour, 400), 19u);
    EXPECT_EQ(field(colour, 420), 3u);
    // The lengths 10 and 5 include the terminating zero byte.
    EXPECT_EQ(std::memcmp(colour.data(), "PwgRaster\0", 10), 0);
    EXPECT_EQ(std::memcmp(colour.data() + 128, "auto\0", 5), 0);
}

TEST(CreateTempFile, NamedByTimeInTmpdirWithMode0600) {
    TempDir dir;
    ::setenv("TMPDIR", dir.path().c_str(), 1);
    std::string path;
    // TMPDIR is unset right after this call, before any ASSERT can leave the test and pass the
    // variable on to others.
    int fd = CreateTempFile(path);
    ::unsetenv("TMPDIR");
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::string name = path.substr(dir.path().size());
    // One slash and 13 hexadecimal digits.
    EXPECT_EQ(name.size(), 14u) << path;
    EXPECT_EQ(name.find_first_not_of("/0123456789abcdef"), std::string::npos) << path;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
