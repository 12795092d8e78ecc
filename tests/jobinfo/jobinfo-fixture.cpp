/*
 * Turns generated RGB pages into jobs by running the filter as a separate process, and gives tests
 * two independent ways to read those jobs back. Make and MakeCancelled both call Prepare, which
 * writes the files that Arguments names, then feed the pages as PPM on standard input. The job can
 * go to DecodeWithLibcups, or through ReadFromMemory into a CollectSink, which also yields
 * DecodedPage records, so the two results can be compared field by field.
 */
#include "jobinfo-fixture.h"

#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "byte-source.h"

namespace {

// Xorshift step that updates the caller's state in place. A state of zero would stay zero for
// good, so the start value must be nonzero.
uint32_t NextRandom(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

}  // namespace

RgbPage RgbPage::Mixed(int width, int height, int seed) {
    RgbPage page{width, height, std::vector<uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    // The noise depends on the seed alone, so a test can build the same page again and compare
    // pixels.
    uint32_t state = 2463534242u + static_cast<uint32_t>(seed) * 7919u;
    auto pixel = [&](int x, int y) { return page.rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3; };
    for (int y = 0; y < height; ++y) {
        // Rows in blocks of 37 take turns: plain colour, bands, noise. Even
        // seeds start with 260 plain rows: more than one line repeat holds.
        int kind = (y < 260 && seed % 2 == 0) ? 0 : (y / 37 + seed) % 3;
        // Steps by 40 every 37 rows and wraps at 256: with seed 0, row 259 gives 7 * 40 = 280,
        // stored as 24.
        uint8_t base = static_cast<uint8_t>(y / 37 * 40 + seed);
        for (int x = 0; x < width; ++x) {
            uint8_t* p = pixel(x, y);
            if (kind == 0) {
                p[0] = base;
                p[1] = 255;
                p[2] = static_cast<uint8_t>(255 - base);
            } else if (kind == 1) {
                // Bands are 1 + y % 150 pixels wide, so run lengths change from row to row: at y =
                // 2, x 0 to 2 gives 0 and x 3 to 5 gives 50.
                uint8_t band = static_cast<uint8_t>(x / (1 + (y % 150)) * 50);
                p[0] = band;
                p[1] = base;
                p[2] = band;
            } else {
                uint32_t r = NextRandom(state);
                p[0] = static_cast<uint8_t>(r);
                p[1] = static_cast<uint8_t>(r >> 8);
                p[2] = static_cast<uint8_t>(r >> 16);
            }
        }
    }
    return page;
}

std::string RgbPage::Ppm() const {
    return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" +
           std::string(rgb.begin(), rgb.end());
}

JobMaker::JobMaker() {
    WriteFileBytes(dir_ / "m1/bin/inf/ImagingArea", "A4:\t12\t830\t583\t830\nLetter:\t12\t780\t600\t780\n");
    WriteFileBytes(dir_ / "m1/bin/inf/PaperDimension", "A4:\t595\t842\nLetter:\t612\t792\n");
    std::filesystem::create_directories(dir_ / "tmp");
}

// Only the first page's size reaches the paper info, so pages of one job must share it. An empty
// list falls back to 1 x 1.
RunOptions JobMaker::Prepare(const std::vector<RgbPage>& pages, const std::string& settings,
                             const std::string& title) {
    int width = pages.empty() ? 1 : pages[0].width, height = pages.empty() ? 1 : pages[0].height;
    WriteFileBytes(dir_ / "paperinfo",
                   "Paper Info 600dpi pixels\nA4: " + std::to_string(width) + " " + std::to_string(height) + "\n");
    WriteFileBytes(dir_ / "zxm1rc", "[m1]\n" + settings);
    RunOptions options;
    options.env["ZXDATADIR"] = dir_.path();
    options.env["TMPDIR"] = dir_ / "tmp";
    for (const char* name : {"PASSWORD", "OWNER", "ZXREDVAL", "OUTPUTTRAY"}) options.env[name] = std::nullopt;
    options.env["TITLE"] = title.empty() ? std::nullopt : std::optional<std::string>(title);
    return options;
}

std::vector<std::string> JobMaker::Arguments() const {
    return {"-pi", dir_ / "paperinfo", "-rc", dir_ / "zxm1rc"};
}

std::string JobMaker::Make(const std::vector<RgbPage>& pages, const std::string& settings,
                           const std::string& title) {
    RunOptions options = Prepare(pages, settings, title);
    for (const RgbPage& page : pages) options.input += page.Ppm();
    RunResult run = RunProgram(ZXFILTER_PATH, Arguments(), options);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

std::string JobMaker::MakeCancelled(const std::vector<RgbPage>& pages, std::size_t cancelIn,
                                    const std::string& settings, const std::string& title) {
    // EXPECT does not stop the function, hence the separate return before pages is indexed.
    EXPECT_TRUE(cancelIn >= 1 && cancelIn <= pages.size());
    if (cancelIn < 1 || cancelIn > pages.size()) return {};
    std::string before;
    for (std::size_t i = 0; i + 1 < cancelIn; ++i) before += pages[i].Ppm();
    const std::string last = pages[cancelIn - 1].Ppm();
    // A 6 x 4 page has 11 header and 72 pixel bytes: the first write ends with 12 bytes of it, the
    // second sends 41, and 30 stay unsent.
    const std::size_t header = last.size() - pages[cancelIn - 1].rgb.size();
    const std::size_t missing = 30;
    EXPECT_GT(pages[cancelIn - 1].rgb.size(), missing + 1);

    RunningProgram filter(ZXFILTER_PATH, Arguments(), Prepare(pages, settings, title));
    // The page's header and one pixel byte go with the pages before it: the
    // header read takes them. The pixels that follow can then only be taken
    // by the page's pass, which handles SIGTERM, and which waits for the
    // bytes left out.
    filter.Write(before + last.substr(0, header + 1));
    EXPECT_TRUE(filter.WaitUntilInputRead()) << "the filter did not read its input";
    filter.Write(last.substr(header + 1, last.size() - missing - header - 1));
    EXPECT_TRUE(filter.WaitUntilInputRead()) << "the filter did not read its input";
    filter.Signal(SIGTERM);
    RunResult run = filter.Wait();
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

// Callers can take the size of this string as trailerSize for DecodeWithLibcups; without a title
// it is 19 bytes.
std::string TrailerFor(const std::string& title) {
    std::string uel = "\033%-12345X";
    return uel + (title.empty() ? "" : "@PJL EOJ NAME=\"" + title + "\"\n") + uel + "\n";
}

std::vector<DecodedPage> DecodeWithLibcups(const std::string& job, std::size_t trailerSize) {
    const std::string enter = "@PJL ENTER LANGUAGE=PWGRASTER\n";
    std::size_t start = job.find(enter);
    EXPECT_NE(start, std::string::npos);
    // The length is checked first because the unsigned subtraction below would wrap on a short
    // job.
    if (start == std::string::npos || job.size() < start + enter.size() + trailerSize) return {};
    start += enter.size();
    std::string raster = job.substr(start, job.size() - trailerSize - start);

    return DecodeRasterWithLibcups(raster);
}

void CollectSink::BeginPage(const PageInfo& info) {
    const PageHeader& h = info.header;
    DecodedPage page;
    page.width = h.width;
    page.height = h.height;
    page.bitsPerPixel = h.bitsPerPixel;
    page.bytesPerLine = h.bytesPerLine;
    page.colorSpace = h.colorSpace;
    page.pageWidth = h.pageWidth;
    page.pageHeight = h.pageHeight;
    page.xResolution = h.xResolution;
    pages.push_back(std::move(page));
}

// Needs a BeginPage first. rowsSeen counts every row, but storing stops at a limit shared by all
// pages, so later pages may hold fewer pixels than their height implies.
void CollectSink::Rows(const uint8_t* row, uint32_t count) {
    DecodedPage& page = pages.back();
    rowsSeen += count;
    for (uint32_t i = 0; i < count && stored + page.bytesPerLine <= kMaxStoredBytes; ++i) {
        page.pixels.insert(page.pixels.end(), row, row + page.bytesPerLine);
        stored += page.bytesPerLine;
    }
}

void CollectSink::EndPage(const PageInfo& page) { infos.push_back(page); }

JobResult ReadFromMemory(const std::string& job, JobSink& sink) {
    // Braces matter: with parentheses this would declare a function.
    ByteSource source{std::string_view(job)};
    return ReadJob(source, sink);
}

std::string JobInfoPath() { return ZXJOBINFO_PATH; }

RunOptions WithInput(const std::string& input) {
    RunOptions options;
    options.input = input;
    return options;
}

// Reads a PNG file as 8-bit pixels of its own format; empty when it cannot.
std::vector<uint8_t> ReadPng(const std::string& path, bool grey, uint32_t& width, uint32_t& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    width = image.width;
    height = image.height;
    // Must be read before image.format is overwritten with the wanted output format, which also
    // sets the buffer size.
    bool fileGrey = (image.format & PNG_FORMAT_FLAG_COLOR) == 0;
    image.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // On a format mismatch the read is skipped, so the image must be freed here; width and height
    // are already set by then.
    if (fileGrey != grey || !png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    return pixels;
}
