/*
 * Starts and stops the cupsd child, makes test documents with Ghostscript, recognises printed
 * pages by their dark corners and polls for conditions within a time limit. CupsdProcess keeps the
 * child's pid from Start to Stop and finds the error log under the root that Start was given. The
 * waits for files and for standard error are built on WaitUntil.
 */
#include "cups-test-support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <filesystem>
#include <thread>

#include "child-process.h"

std::string FindTool(const std::string& name) {
    std::string path = FindProgram(name);
    // The first hit wins, since a path once found stops further checks; a tool found nowhere gives
    // an empty string.
    for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/usr/lib/cups/daemon/"}) {
        if (path.empty() && ::access((dir + name).c_str(), X_OK) == 0) path = dir + name;
    }
    return path;
}

std::string CupsdProcess::Start(const std::string& root, const std::string& socket) {
    // Set first, because Log() needs it for the error messages below.
    root_ = root;
    // The strings are built before the fork, so the child has only system calls to make before
    // exec.
    std::string cupsd = FindTool("cupsd");
    std::string conf = root + "/etc/cupsd.conf";
    std::string files = root + "/etc/cups-files.conf";
    pid_ = ::fork();
    // The death signal stays set across exec. With -f cupsd stays in the foreground, so pid_ is
    // the daemon itself and signals reach it. A failed exec exits with 127, which the parent sees
    // as an end at start.
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::execl(cupsd.c_str(), "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid_ < 0) return "fork failed";
    // Ready when it answers; a scheduler that ends at start says why in its log.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        RunResult status = RunProgram(FindTool("lpstat"), {"-h", socket, "-r"});
        if (status.out.find("scheduler is running") != std::string::npos) return {};
        int ignored = 0;
        if (::waitpid(pid_, &ignored, WNOHANG) == pid_) {
            // The child is reaped and its pid may be reused, so Stop must not signal it.
            pid_ = -1;
            return "cupsd ended at start: " + Log();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // pid_ stays set here, so Stop still ends the child.
    return "cupsd did not answer: " + Log();
}

void CupsdProcess::Stop() {
    // Also keeps -1 from kill, where it would mean every process we may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    // Allows about ten seconds (100 times 100 ms) for an orderly end.
    for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Zero means still running. If the loop has reaped the child, this returns -1 and no SIGKILL
    // is sent.
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

std::string CupsdProcess::Log() const {
    std::string log = root_ + "/log/error_log";
    std::error_code ignored;
    return std::filesystem::exists(log, ignored) ? ReadFileBytes(log) : "";
}

std::string GhostscriptPath() { return FindProgram("gs"); }

namespace {

// Runs Ghostscript on the PostScript program `ps` with `device` arguments.
void RunGhostscript(const std::string& ps, const std::vector<std::string>& device, const std::string& path) {
    std::string gs = GhostscriptPath();
    ASSERT_FALSE(gs.empty()) << "Ghostscript is not installed";
    RunOptions options;
    options.input = ps;
    std::vector<std::string> args = {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE"};
    args.insert(args.end(), device.begin(), device.end());
    // The final "-" makes Ghostscript read the program from standard input.
    args.insert(args.end(), {"-sOutputFile=" + path, "-"});
    RunResult result = RunProgram(gs, args, options);
    ASSERT_EQ(result.status, 0) << result.err;
}

}  // namespace

void MakePdf(const std::string& ps, const std::string& path) { RunGhostscript(ps, {"-sDEVICE=pdfwrite"}, path); }

void MakePng(const std::string& ps, const std::string& path) {
    // At 10 dpi an A4 page is only about 83 by 117 pixels, which keeps the picture small.
    RunGhostscript(ps, {"-sDEVICE=png16m", "-r10", "-dDEVICEWIDTHPOINTS=595", "-dDEVICEHEIGHTPOINTS=842"}, path);
}

// An A4 page with its square at the top left, then a Letter page with its square at the bottom
// left; PostScript counts y from the bottom.
const char* const kTwoPageDocument =
    "%!PS\n"
    "<< /PageSize [595 842] >> setpagedevice\n"
    "0 setgray 0 642 200 200 rectfill showpage\n"
    "<< /PageSize [612 792] >> setpagedevice\n"
    "0 setgray 0 0 200 200 rectfill showpage\n";

std::string ManyPageDocument(int pages) {
    // The loop pushes its counter for every page, and pop drops it.
    return "%!PS\n<< /PageSize [595 842] >> setpagedevice\n1 1 " + std::to_string(pages) +
           " { pop 0 setgray 100 100 300 300 rectfill showpage } for\n";
}

void CopyModelData(const std::string& root) {
    namespace fs = std::filesystem;
    fs::path target = fs::path(root) / "xy100/bin/inf";
    fs::create_directories(target);
    for (const auto& entry : fs::directory_iterator(fs::path(ZX_MODELS_DIR) / "xy100")) {
        // Overwriting lets the data be copied again onto an existing tree.
        fs::copy_file(entry.path(), target / entry.path().filename(), fs::copy_options::overwrite_existing);
    }
}

std::string DarkCorners(const DecodedPage& page, int dpi) {
    const unsigned bytes = page.bitsPerPixel / 8;
    // 100 points is the middle of a 200-point square in the corner; at 150 dpi that is pixel 208.
    const unsigned in = static_cast<unsigned>(100 * dpi / 72);
    auto dark = [&](unsigned x, unsigned y) {
        const uint8_t* p = page.pixels.data() + static_cast<std::size_t>(y) * page.bytesPerLine + x * bytes;
        unsigned sum = 0;
        for (unsigned i = 0; i < bytes; ++i) sum += p[i];
        // Dark means an average below 64 over the pixel's bytes: with three bytes a sum of 191
        // gives 63 and counts, 192 does not.
        return sum / bytes < 64;
    };
    // Must come before the first use of dark, which divides by bytes, and before the subtractions
    // below. At 150 dpi both sides must exceed 416 pixels.
    if (page.width <= 2 * in || page.height <= 2 * in || bytes == 0) return "too small";
    std::string corners;
    const std::pair<const char*, std::pair<unsigned, unsigned>> points[] = {
        {"TL", {in, in}},
        {"TR", {page.width - 1 - in, in}},
        {"BL", {in, page.height - 1 - in}},
        {"BR", {page.width - 1 - in, page.height - 1 - in}},
    };
    // The fixed order gives each pattern one spelling, such as "BL+BR", that callers can compare
    // with.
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

bool WaitUntil(const std::function<bool()>& done) { return WaitUntil(done, std::chrono::minutes(1)); }

bool WaitUntil(const std::function<bool()>& done, std::chrono::steady_clock::duration bound) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    // The condition is tested before the clock, so it runs at least once even with a zero bound.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool WaitForFile(const std::string& path) {
    // Existence is enough here; the file may still be empty.
    return WaitUntil([&] { return ::access(path.c_str(), F_OK) == 0; });
}

std::string ReadStderr(const RunningProgram& program) {
    // The runner sends standard error to a file; /proc names it.
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/" + std::to_string(program.pid()) + "/fd/2", error);
    // The link cannot be read once the process is gone, which counts as no output.
    if (error) return {};
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WaitForStderr(const RunningProgram& program, const std::string& text) {
    // Each poll reads the file from its start, so text written in several pieces is still found.
    return WaitUntil([&] { return ReadStderr(program).find(text) != std::string::npos; });
}
