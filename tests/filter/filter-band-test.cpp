// Pages larger than the filter's bands: the rows are read and encoded band
// by band, and the page body must be exactly the one the line format gives
// for the whole page, whatever falls on a band boundary (repeated rows, the
// white rows held back while blank pages are skipped, a page cut short).
#include <algorithm>

#include "filter-fixture.h"
#include "gray-convert.h"
#include "page-encoder.h"

namespace {

// 6000 pixels of 3 bytes: a band of the filter holds 29 of these rows, so a
// page of 100 rows takes four bands (boundaries before rows 29, 58 and 87).
constexpr int kWidth = 6000;
constexpr int kHeight = 100;

void FillRow(Page& page, int y, int seed) {
    for (int x = 0; x < kWidth; ++x) {
        uint8_t* p = page.At(x, y);
        p[0] = static_cast<uint8_t>(((x / 5 + seed) % 7) * 30);
        p[1] = static_cast<uint8_t>(((x / 3) % 5) * 40 + seed % 2);
        p[2] = static_cast<uint8_t>((x % 11 == 0) ? seed : 200);
    }
}

// White rows 0-39 (over the first boundary), distinct rows, rows 45-70 all
// the same (over the second), distinct rows, and rows 86-99 the same (over
// the third).
Page MixedPage() {
    Page page = Page::Solid(kWidth, kHeight, 255, 255, 255);
    for (int y = 40; y < kHeight; ++y) {
        int seed = y;
        if (y >= 45 && y <= 70) seed = 45;
        if (y >= 86) seed = 86;
        FillRow(page, y, seed);
    }
    return page;
}

// The body the line format gives for a page: every row encoded in printing
// order, and a row whose encoding equals the pending row's counted on it (at
// most 256 rows per written row).
std::string ReferenceBody(const Page& page, bool grey, bool turned) {
    RowEncoder encoder;
    encoder.pixelSize = grey ? 1 : 3;
    encoder.rowLength = static_cast<uint32_t>(grey ? kWidth : 3 * kWidth);
    std::vector<uint8_t> row(3 * kWidth), gray(kWidth);
    std::string body, pending;
    for (int k = 0; k < kHeight; ++k) {
        int y = turned ? kHeight - 1 - k : k;
        const uint8_t* src = page.rgb.data() + static_cast<std::size_t>(y) * 3 * kWidth;
        for (int x = 0; x < kWidth; ++x) {
            int from = turned ? kWidth - 1 - x : x;
            std::copy_n(src + 3 * from, 3, row.data() + 3 * x);
        }
        const uint8_t* input = row.data();
        if (grey) {
            ConvertRowToGray(gray.data(), row.data(), kWidth);
            input = gray.data();
        }
        encoder.repeatCount = 1;
        int64_t n = EncodeRow(encoder, input);
        std::string encoded(reinterpret_cast<const char*>(encoder.output.data()), static_cast<std::size_t>(n));
        if (!pending.empty() && encoded.compare(1, std::string::npos, pending, 1) == 0) {
            if (static_cast<uint8_t>(pending[0]) == 0xFE) {
                pending[0] = '\xFF';
                body += pending;
                pending.clear();
            } else {
                ++pending[0];
            }
        } else {
            body += pending;
            pending = encoded;
        }
    }
    return body + pending;
}

// Checks that `raster` is the sync word, then one page header and the given
// body for each side, and nothing else.
void ExpectSides(const std::string& raster, const std::vector<std::string>& bodies) {
    ASSERT_EQ(raster.substr(0, 4), "RaS2");
    std::size_t at = 4;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        ASSERT_EQ(raster.compare(at, 9, "PwgRaster"), 0) << "side " << i + 1;
        at += 1796;
        std::string got = raster.substr(at, bodies[i].size());
        auto diff = std::mismatch(got.begin(), got.end(), bodies[i].begin(), bodies[i].end());
        ASSERT_TRUE(got == bodies[i]) << "side " << i + 1 << ": " << got.size() << " of " << bodies[i].size()
                                      << " bytes, first difference at byte " << (diff.first - got.begin());
        at += bodies[i].size();
    }
    EXPECT_EQ(at, raster.size());
}

TEST_F(FilterTest, PagesLargerThanABandEncodeAsWholePages) {
    WritePaperInfo(kWidth, kHeight);
    const Page mixed = MixedPage();
    Page other = mixed;
    for (int y = 0; y < 30; ++y) FillRow(other, y, 3);
    const Page white = Page::Solid(kWidth, kHeight, 255, 255, 255);
    Page almost = white;
    almost.rgb.back() = 0xFE;  // white but for the last byte of the last band
    Page cut = mixed;          // the input ends in the third band
    const std::size_t kept = 62 * 3 * kWidth + 100;
    std::fill(cut.rgb.begin() + static_cast<std::ptrdiff_t>(kept), cut.rgb.end(), 0);

    struct Case {
        const char* rc;
        std::string input;
        std::vector<std::string> bodies;
    };
    const Case cases[] = {
        {"", mixed.Ppm() + other.Ppm(), {ReferenceBody(mixed, false, false), ReferenceBody(other, false, false)}},
        {"ZXMonoColor=Mono\n", mixed.Ppm(), {ReferenceBody(mixed, true, false)}},
        {"ZXSkipBlank=ON\n", mixed.Ppm() + white.Ppm() + almost.Ppm(),
         {ReferenceBody(mixed, false, false), ReferenceBody(almost, false, false)}},
        {"ZXSkipBlank=OFF\n", white.Ppm(), {ReferenceBody(white, false, false)}},
        {"Copies=2\nCollate=OFF\n", mixed.Ppm() + other.Ppm(),
         {ReferenceBody(mixed, false, false), ReferenceBody(mixed, false, false), ReferenceBody(other, false, false),
          ReferenceBody(other, false, false)}},
        {"ZXDuplex=DuplexNoTumble\nZXMonoColor=Mono\n", mixed.Ppm() + other.Ppm() + mixed.Ppm(),
         {ReferenceBody(mixed, true, false), ReferenceBody(other, true, true), ReferenceBody(mixed, true, false)}},
        {"", mixed.Ppm().substr(0, 16 + kept), {ReferenceBody(cut, false, false)}},
    };
    ASSERT_EQ(mixed.Ppm().substr(0, 16), "P6\n6000 100\n255\n");
    for (const Case& c : cases) {
        WriteRc(c.rc);
        RunResult run = Run(c.input);
        EXPECT_EQ(run.status, 0) << c.rc;
        EXPECT_EQ(run.err, "INFO: The printer is ready to print.\n") << c.rc;
        std::size_t start = run.out.find("RaS2");
        std::size_t end = run.out.rfind("\x1b%-12345X\x1b%-12345X");
        ASSERT_NE(start, std::string::npos) << c.rc;
        SCOPED_TRACE(std::string("rc: ") + c.rc + ", input bytes " + std::to_string(c.input.size()));
        ExpectSides(run.out.substr(start, end - start), c.bodies);
        EXPECT_FALSE(PageFilesLeft(run.pid));
        EXPECT_TRUE(TmpFiles().empty());
    }
}

}  // namespace
