// zxmakepage: writes synthetic PPM (P6) pages for the demo and the
// benchmarks.
//
//   zxmakepage KIND WIDTH HEIGHT [PAGES] > pages.ppm
//
// KIND is one of:
//   chart  a test chart: colour bars, a grey ramp and text-like marks
//   text   mostly white with thin black and coloured strokes, like a letter
//   photo  smooth gradients with noise, like a photograph
//   white  an all-white page
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// A small deterministic generator, so that every run writes the same pages.
struct Random {
    uint32_t state;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

using Row = std::vector<uint8_t>;

void Fill(Row& row, int from, int to, uint8_t r, uint8_t g, uint8_t b) {
    for (int x = from; x < to; ++x) {
        row[x * 3] = r;
        row[x * 3 + 1] = g;
        row[x * 3 + 2] = b;
    }
}

// Text-like marks: lines of short strokes ("words") on white, now and then
// in colour. `y` is the row, `lineHeight` the pitch of the text lines.
void TextRow(Row& row, int width, int y, int lineHeight, int page) {
    Fill(row, 0, width, 255, 255, 255);
    int lineIndex = y / lineHeight;
    int inLine = y % lineHeight;
    int glyphHeight = lineHeight * 6 / 10;
    if (inLine >= glyphHeight) return;
    Random words{static_cast<uint32_t>(lineIndex * 7919 + page * 104729 + 1)};
    bool coloured = words.Next() % 7 == 0;
    int margin = width / 12;
    int x = margin;
    while (x < width - margin) {
        int wordLength = 20 + static_cast<int>(words.Next() % (lineHeight * 3 + 1));
        int end = x + wordLength < width - margin ? x + wordLength : width - margin;
        // Vertical stems every few pixels give the strokes of letters.
        Random glyphs{static_cast<uint32_t>(x * 31 + lineIndex + 7)};
        for (int gx = x; gx < end; gx += 6 + static_cast<int>(glyphs.Next() % 5)) {
            bool bar = inLine == 0 || inLine == glyphHeight - 1 || glyphs.Next() % 4 != 0;
            if (!bar) continue;
            int stem = gx + 2 < end ? gx + 2 : end;
            if (coloured) Fill(row, gx, stem, 200, 30, 40);
            else Fill(row, gx, stem, 0, 0, 0);
        }
        x = end + 15 + static_cast<int>(words.Next() % 20);
    }
}

void PhotoRow(Row& row, int width, int height, int y, Random& noise) {
    for (int x = 0; x < width; ++x) {
        int n = static_cast<int>(noise.Next() % 17) - 8;
        int r = x * 255 / width + n;
        int g = y * 255 / height - n;
        int b = (x + y) * 255 / (width + height) + n / 2;
        row[x * 3] = static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
        row[x * 3 + 1] = static_cast<uint8_t>(g < 0 ? 0 : g > 255 ? 255 : g);
        row[x * 3 + 2] = static_cast<uint8_t>(b < 0 ? 0 : b > 255 ? 255 : b);
    }
}

void ChartRow(Row& row, int width, int height, int y, int page) {
    static constexpr uint8_t kBars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                            {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    int top = height / 10;
    if (y >= top && y < top * 3) {  // colour bars
        for (int i = 0; i < 8; ++i) {
            Fill(row, width * i / 8, width * (i + 1) / 8, kBars[i][0], kBars[i][1], kBars[i][2]);
        }
    } else if (y >= top * 3 && y < top * 4) {  // grey ramp
        for (int x = 0; x < width; ++x) {
            uint8_t v = static_cast<uint8_t>(x * 256 / width);
            Fill(row, x, x + 1, v, v, v);
        }
    } else if (y >= top * 5 && y < height - top) {
        TextRow(row, width, y - top * 5, height / 60 > 8 ? height / 60 : 8, page);
    } else {
        Fill(row, 0, width, 255, 255, 255);
    }
    // A frame around the page.
    if (y < 4 || y >= height - 4) Fill(row, 0, width, 0, 0, 0);
    Fill(row, 0, width < 4 ? width : 4, 0, 0, 0);
    Fill(row, width > 4 ? width - 4 : 0, width, 0, 0, 0);
}

int Usage() {
    std::fputs("usage: zxmakepage chart|text|photo|white WIDTH HEIGHT [PAGES]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) return Usage();
    std::string_view kind = argv[1];
    int width = std::atoi(argv[2]);
    int height = std::atoi(argv[3]);
    int pages = argc == 5 ? std::atoi(argv[4]) : 1;
    if (width <= 0 || height <= 0 || pages <= 0 || width > 100000 || height > 100000) return Usage();
    if (kind != "chart" && kind != "text" && kind != "photo" && kind != "white") return Usage();

    Row row(static_cast<std::size_t>(width) * 3);
    for (int page = 0; page < pages; ++page) {
        std::printf("P6\n%d %d\n255\n", width, height);
        Random noise{static_cast<uint32_t>(12345 + page)};
        for (int y = 0; y < height; ++y) {
            if (kind == "white") Fill(row, 0, width, 255, 255, 255);
            else if (kind == "text") TextRow(row, width, y, 100, page);
            else if (kind == "photo") PhotoRow(row, width, height, y, noise);
            else ChartRow(row, width, height, y, page);
            if (std::fwrite(row.data(), 1, row.size(), stdout) != row.size()) {
                std::perror("zxmakepage: write");
                return 1;
            }
        }
    }
    if (std::fflush(stdout) != 0) {
        std::perror("zxmakepage: write");
        return 1;
    }
    return 0;
}
