#include "cups-test-support.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <filesystem>
#include <thread>

#include "cups-filter.h"

std::string GhostscriptPath() { return FindProgram("gs"); }

void MakePdf(const std::string& ps, const std::string& path) {
    std::string gs = GhostscriptPath();
    ASSERT_FALSE(gs.empty()) << "Ghostscript is not installed";
    RunOptions options;
    options.input = ps;
    RunResult result = RunProgram(gs, {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                       "-sOutputFile=" + path, "-"},
                                  options);
    ASSERT_EQ(result.status, 0) << result.err;
}

const char* const kTwoPageDocument =
    "%!PS\n"
    "<< /PageSize [595 842] >> setpagedevice\n"
    "0 setgray 0 642 200 200 rectfill showpage\n"
    "<< /PageSize [612 792] >> setpagedevice\n"
    "0 setgray 0 0 200 200 rectfill showpage\n";

std::string ManyPageDocument(int pages) {
    return "%!PS\n<< /PageSize [595 842] >> setpagedevice\n1 1 " + std::to_string(pages) +
           " { pop 0 setgray 100 100 300 300 rectfill showpage } for\n";
}

void CopyModelData(const std::string& root) {
    namespace fs = std::filesystem;
    fs::path target = fs::path(root) / "xy100/bin/inf";
    fs::create_directories(target);
    for (const auto& entry : fs::directory_iterator(fs::path(ZX_MODELS_DIR) / "xy100")) {
        fs::copy_file(entry.path(), target / entry.path().filename(), fs::copy_options::overwrite_existing);
    }
}

std::string DarkCorners(const DecodedPage& page, int dpi) {
    const unsigned bytes = page.bitsPerPixel / 8;
    const unsigned in = static_cast<unsigned>(100 * dpi / 72);
    auto dark = [&](unsigned x, unsigned y) {
        const uint8_t* p = page.pixels.data() + static_cast<std::size_t>(y) * page.bytesPerLine + x * bytes;
        unsigned sum = 0;
        for (unsigned i = 0; i < bytes; ++i) sum += p[i];
        return sum / bytes < 64;
    };
    if (page.width <= 2 * in || page.height <= 2 * in || bytes == 0) return "too small";
    std::string corners;
    const std::pair<const char*, std::pair<unsigned, unsigned>> points[] = {
        {"TL", {in, in}},
        {"TR", {page.width - 1 - in, in}},
        {"BL", {in, page.height - 1 - in}},
        {"BR", {page.width - 1 - in, page.height - 1 - in}},
    };
    for (const auto& [name, at] : points) {
        if (!dark(at.first, at.second)) continue;
        if (!corners.empty()) corners += '+';
        corners += name;
    }
    return corners.empty() ? "none" : corners;
}

std::string TrailerFor(const std::string& title) {
    return "\033%-12345X@PJL EOJ NAME=\"" + title + "\"\n\033%-12345X\n";
}

bool WaitUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool WaitForFile(const std::string& path) {
    return WaitUntil([&] { return ::access(path.c_str(), F_OK) == 0; });
}

std::string ReadStderr(const RunningProgram& program) {
    // The runner sends standard error to a file; /proc names it.
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/" + std::to_string(program.pid()) + "/fd/2", error);
    if (error) return {};
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WaitForStderr(const RunningProgram& program, const std::string& text) {
    return WaitUntil([&] { return ReadStderr(program).find(text) != std::string::npos; });
}
