/*
 * Builds test pages, prepares the files and environment of a filter run, and takes the output
 * apart again. SetUp writes a data root, an rc file and a paper info file below a temporary
 * directory, Run starts the filter on them, and ParseJob cuts what came out into header, raster
 * and trailer before decoding the pages. WritePaperInfo also stores the size in width and height,
 * from which tests build pages that fit the paper.
 */
#include "filter-fixture.h"

#include <filesystem>

Page Page::Solid(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    Page page{width, height, {}};
    for (int i = 0; i < width * height; ++i) page.rgb.insert(page.rgb.end(), {r, g, b});
    return page;
}

Page Page::Pattern(int width, int height, int seed) {
    Page page{width, height, std::vector<uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    // A xorshift generator: the same seed gives the same page in every run. The state must not be
    // zero, or every byte would be zero.
    uint32_t state = 2463534242u + static_cast<uint32_t>(seed);
    for (auto& byte : page.rgb) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<uint8_t>(state);
    }
    return page;
}

Page Page::Turned() const {
    Page turned = *this;
    std::size_t pixels = static_cast<std::size_t>(width) * height;
    for (std::size_t i = 0; i < pixels; ++i) {
        // Pixels swap places but keep their channel order: in a 6 x 4 page, pixel 0 takes pixel
        // 23.
        for (int c = 0; c < 3; ++c) turned.rgb[i * 3 + c] = rgb[(pixels - 1 - i) * 3 + c];
    }
    return turned;
}

std::vector<uint8_t> Page::Grey() const {
    std::vector<uint8_t> grey;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        // volatile makes each product a rounded double, and the order of the sum is fixed too,
        // because the cast truncates: a last-bit difference can move a level by one.
        volatile double b = rgb[i + 2] * 0.11;
        volatile double g = rgb[i + 1] * 0.59;
        volatile double r = rgb[i] * 0.3;
        grey.push_back(static_cast<uint8_t>((b + g) + r));
    }
    return grey;
}

std::string Page::Ppm() const {
    return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" +
           std::string(rgb.begin(), rgb.end());
}

const char* const kDefaultHeader =
    "\033%-12345X@PJL \n@PJL SET HOLD=OFF\n@PJL SET STRINGCODESET=UTF8\n@PJL SET PAPER=A4\n"
    "@PJL SET RENDERMODE=COLOR\n@PJL SET COLORADAPT=ON\n@PJL SET ECONOPRINT=OFF\n"
    "@PJL SET APTMODE=ON\n@PJL SET DUPLEX=OFF\n@PJL SET MEDIATYPE=REGULAR\n"
    "@PJL SET MANUALFEED=OFF\n@PJL SET SOURCETRAY=AUTO\n@PJL SET LESSPAPERCURL=OFF\n"
    "@PJL SET FIXINTENSITYUP=OFF\n@PJL SET COLORMODE=AUTO\n@PJL SET FIDELITY=TRUE\n"
    "@PJL ENTER LANGUAGE=PWGRASTER\n";
const char* const kPlainTrailer = "\033%-12345X\033%-12345X\n";

Job ParseJob(const std::string& out) {
    Job job;
    const std::string enter = "@PJL ENTER LANGUAGE=PWGRASTER\n";
    std::size_t headerEnd = out.find(enter);
    EXPECT_NE(headerEnd, std::string::npos) << "no ENTER LANGUAGE line";
    if (headerEnd == std::string::npos) return job;
    headerEnd += enter.size();
    job.header = out.substr(0, headerEnd);
    std::size_t trailerStart = out.rfind("\033%-12345X", out.size() - 1);
    if (trailerStart != std::string::npos && trailerStart > headerEnd) {
        std::size_t first = out.rfind("\033%-12345X", trailerStart - 1);
        // The plain trailer holds two UELs, so the last one found is not its start. The one before
        // counts only if it follows the header and lies within 256 bytes of the end; a longer
        // trailer would be split wrongly.
        if (first != std::string::npos && first >= headerEnd && out.size() - first < 256) {
            trailerStart = first;
        }
    }
    EXPECT_NE(trailerStart, std::string::npos);
    job.raster = out.substr(headerEnd, trailerStart - headerEnd);
    job.trailer = out.substr(trailerStart);
    if (job.raster.empty()) return job;

    job.pages = DecodeRasterWithLibcups(job.raster);
    return job;
}

std::string FilterPath() { return ZXFILTER_PATH; }

void FilterTest::SetUp() {
    rcPath = dir / "zxm1rc";
    paperInfoPath = dir / "paperinfo";
    tmpDir = dir / "tmp";
    std::filesystem::create_directories(tmpDir);
    WriteFileBytes(dir / "m1/bin/inf/ImagingArea", "A4:\t12\t830\t583\t830\nLetter:\t12\t780\t600\t780\n");
    WriteFileBytes(dir / "m1/bin/inf/PaperDimension", "A4:\t595\t842\nLetter:\t612\t792\n");
    WriteRc("");
    WritePaperInfo(width, height);
}

void FilterTest::WriteRc(const std::string& settings) { WriteFileBytes(rcPath, "[m1]\n" + settings); }

void FilterTest::WritePaperInfo(int w, int h) {
    width = w;
    height = h;
    WriteFileBytes(paperInfoPath, "Paper Info 600dpi pixels\nA4: " + std::to_string(w) + " " +
                                      std::to_string(h) + "\nLetter: 8 5\n");
}

RunOptions FilterTest::Options() const {
    RunOptions options;
    options.env["ZXDATADIR"] = dir.path();
    options.env["TMPDIR"] = tmpDir;
    // These get no value by default because some of them change the header and trailer; a test
    // sets its own through Run.
    for (const char* name : {"PASSWORD", "OWNER", "TITLE", "ZXREDVAL", "OUTPUTTRAY"}) {
        options.env[name] = std::nullopt;
    }
    return options;
}

RunResult FilterTest::Run(const std::string& input, RunOptions options) {
    RunOptions all = Options();
    // The caller's variables win over the defaults. Besides these only brokenStdout is taken from
    // `options`; its input is ignored.
    for (auto& [name, value] : options.env) all.env[name] = value;
    all.input = input;
    all.brokenStdout = options.brokenStdout;
    return RunProgram(FilterPath(), {"-pi", paperInfoPath, "-rc", rcPath}, all);
}

std::vector<std::string> FilterTest::TmpFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(tmpDir)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

bool FilterTest::PageFilesLeft(int pid) {
    // The closing underscore keeps process 12 from matching files of process 123.
    std::string prefix = "ec_tmppage_" + std::to_string(pid) + "_";
    for (const auto& entry : std::filesystem::directory_iterator("/tmp")) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) return true;
    }
    return false;
}
