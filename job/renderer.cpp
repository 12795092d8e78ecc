// "PDF -> pages": Ghostscript renders a PDF or PostScript document as
// binary PPM pages of exactly the model's pixel size, scaled to fit.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string_view>

#include "renderer.h"

#include "child-process.h"
#include "page-pump.h"
#include "temp-file.h"

namespace {

// The most of a Ghostscript answer read (a page count, a page's size).
constexpr std::size_t kMaxAnswer = 4096;

// The size of Ghostscript's output buffer, as stdbuf takes it: a quarter of
// the pipe (1 MiB), so that a write fits while zxfilter is still reading
// and Ghostscript goes on rendering (a buffer as large as the pipe made it
// wait in each write until zxfilter had emptied the pipe).
constexpr const char* kRendererBuffer = "256K";

#ifndef ZX_ZXRENDER_PATH
#define ZX_ZXRENDER_PATH "/usr/libexec/zx/zxrender"
#endif

// The renderers this process has started and not yet ended.
std::atomic<int> g_RunningRenderers{0};

// Each renderer's TMPDIR is a directory of its own, removed with what is
// in it when the renderer has ended: Ghostscript's display device keeps
// its band lists in files there (gs_...), which a renderer stopped by a
// cancel cannot remove itself.
std::mutex g_RendererDirsLock;
std::map<pid_t, std::string> g_RendererDirs;

// A new directory (mode 0700) in the job's TMPDIR, or "" when none can be
// made (the renderer then uses TMPDIR itself).
std::string MakeRendererDirectory() {
    // The owner's process id in the name lets a printer application that
    // was killed and started again remove what it left (its recovery).
    std::string pattern = TempDirectory() + "/zxrender-" + std::to_string(::getpid()) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

void RemoveRendererDirectory(const std::string& dir) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

// A relative name could begin with '-' and be taken for a switch.
std::string SafeFileName(const std::string& document) {
    return document.starts_with('/') ? document : "./" + document;
}

// A number as PostScript reads it.
std::string PsNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

// The PostScript that places every page as `request.fitting` asks, run
// before the document: a BeginPage procedure that moves or scales the page
// about its centre before the document's own page setup. Empty when the
// pages are placed as Ghostscript places them.
std::string PlacingProcedure(const RenderRequest& request) {
    const PageFitting& fitting = request.fitting;
    // A change that moves no pixel by half a pixel or more is left out.
    const double halfPixel = 36.0 / std::max(1, request.dpi);  // in points
    const double halfPage = static_cast<double>(std::max(request.width, request.height)) * 36.0 / std::max(1, request.dpi);
    const bool scaled = fitting.scale > 0 && std::fabs(fitting.scale - 1.0) * halfPage >= halfPixel;
    const bool moved = std::fabs(fitting.offsetX) >= halfPixel || std::fabs(fitting.offsetY) >= halfPixel;
    if (!scaled && !moved) return {};
    std::string proc = "pop";
    if (moved) proc += " " + PsNumber(fitting.offsetX) + " " + PsNumber(fitting.offsetY) + " translate";
    if (scaled) {
        const std::string x = PsNumber(request.width * 72.0 / request.dpi / 2);
        const std::string y = PsNumber(request.height * 72.0 / request.dpi / 2);
        const std::string s = PsNumber(fitting.scale);
        proc += " " + x + " " + y + " translate " + s + " " + s + " scale -" + x + " -" + y + " translate";
    }
    return "<< /BeginPage { " + proc + " } bind >> setpagedevice";
}

// Runs Ghostscript without a device on `program` (PostScript that finds the
// document as ZXDocument) and returns what it printed, up to kMaxAnswer
// bytes, without its last line end; nullopt when it failed.
std::optional<std::string> AskGhostscript(const std::string& document, const std::string& program) {
    std::string gs = GhostscriptProgram();
    if (gs.empty()) return std::nullopt;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
    UniqueFd output(pipeFds[0]);
    UniqueFd childOut(pipeFds[1]);
    UniqueFd nothing(::open("/dev/null", O_RDWR | O_CLOEXEC));
    // The name goes in as a string parameter, so it needs no quoting.
    ChildSpec spec{gs,
                   {"gs", "-q", "-dNODISPLAY", "-dSAFER", "--permit-file-read=" + document, "-sZXDocument=" + document,
                    "-c", program},
                   CurrentEnvironment(),
                   nothing.get(),
                   childOut.get()};
    std::string error;
    pid_t pid = StartChild(spec, error, nullptr);
    childOut.reset();
    if (pid < 0) return std::nullopt;
    std::string text;
    char buffer[256];
    for (;;) {
        ssize_t got = ::read(output.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || text.size() > kMaxAnswer) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    output.reset();
    if (WaitChild(pid) != 0) return std::nullopt;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The numbers of `text`, separated by blanks; nullopt when one is not a number.
std::optional<std::vector<double>> ReadNumbers(std::string_view text) {
    std::vector<double> numbers;
    for (;;) {
        std::size_t start = text.find_first_not_of(" \t\r\n");
        if (start == std::string_view::npos) break;
        text.remove_prefix(start);
        double value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc()) return std::nullopt;
        numbers.push_back(value);
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    }
    return numbers;
}

// A page count as Ghostscript prints it; nullopt when `text` is none.
std::optional<long> ReadCount(std::string_view text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
    long pages = -1;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pages);
    if (ec != std::errc() || end != text.data() + text.size() || pages < 0) return std::nullopt;
    return pages;
}

}  // namespace

std::vector<std::string> RenderCommand(const RenderRequest& request) {
    const int dpi = request.dpi;
    const long width = request.width, height = request.height;
    std::vector<std::string> args = {"gs",
            "-q",
            "-dSAFER",
            "-dBATCH",
            "-dNOPAUSE",
            "-sDEVICE=ppmraw",
            "-r" + std::to_string(dpi),
            "-g" + std::to_string(width) + "x" + std::to_string(height),
            "-dFIXEDMEDIA",
            // Ghostscript keeps the bands of a large page in memory
            // instead of temporary files: the same pixels, less copying.
            "-sBandListStorage=memory",
            "-sstdout=%stderr",
            "-sOutputFile=-"};
    const PageFitting& fitting = request.fitting;
    if (fitting.fitPage) args.insert(args.end(), {"-dPDFFitPage", "-dPSFitPage"});
    // Ghostscript's page lists must rise: pages in another order are
    // rendered one by one.
    if (request.page > 0) {
        args.push_back("-dFirstPage=" + std::to_string(request.page));
        args.push_back("-dLastPage=" + std::to_string(request.page));
    } else if ((request.parity == "odd" || request.parity == "even") && request.firstPage > 0 &&
               request.lastPage >= request.firstPage) {
        // Ghostscript's page list replaces the first and the last page: the
        // pages of the range one by one.
        std::string list;
        for (long page = request.firstPage + (request.parity == "even" ? 1 : 0); page <= request.lastPage; page += 2) {
            if (!list.empty()) list += ',';
            list += std::to_string(page);
        }
        args.push_back("-sPageList=" + list);
    } else {
        if (request.firstPage > 0) args.push_back("-dFirstPage=" + std::to_string(request.firstPage));
        if (request.lastPage > 0) args.push_back("-dLastPage=" + std::to_string(request.lastPage));
        if (request.parity == "odd" || request.parity == "even") args.push_back("-sPageList=" + request.parity);
    }
    std::string placing = PlacingProcedure(request);
    if (request.pdfOnly) {
        // The document goes straight to the PDF interpreter (runpdf), which
        // reads it as PDF or fails, rather than through Ghostscript's own
        // choice by its first bytes. Its name goes in as a string
        // parameter, which needs no quoting, and may be read under SAFER.
        const std::string program = "ZXDocument (r) file runpdf";
        args.insert(args.end(), {"--permit-file-read=" + request.document, "-sZXDocument=" + request.document, "-c",
                                 placing.empty() ? program : placing + " " + program});
        return args;
    }
    if (!placing.empty()) args.insert(args.end(), {"-c", placing, "-f"});
    args.push_back(SafeFileName(request.document));
    return args;
}

std::string GhostscriptProgram() {
    const char* name = std::getenv("ZXCUPS_GS");
    return FindProgram(name != nullptr && *name != '\0' ? name : "gs");
}

RendererProgram ChooseRenderer() {
    const char* gs = std::getenv("ZXCUPS_GS");
    const char* chosen = std::getenv("ZXCUPS_RENDER");
    const bool gsChosen = (gs != nullptr && *gs != '\0') || (chosen != nullptr && std::string_view(chosen) == "gs");
    if (!gsChosen) {
        std::string zxrender = chosen != nullptr && *chosen != '\0' ? chosen : ZX_ZXRENDER_PATH;
        if (::access(zxrender.c_str(), X_OK) == 0) return {zxrender, true};
    }
    return {GhostscriptProgram(), false};
}

std::vector<std::string> RendererArguments(const RendererProgram& program, const RenderRequest& request) {
    std::vector<std::string> args = RenderCommand(request);
    if (!program.library) {
        args[0] = program.path;
        // Ghostscript writes its pages through a stdio stream whose buffer
        // is the pipe's 4 KiB block: about 13,000 writes for a 100 MB page,
        // which cost it more than rendering. stdbuf (coreutils) gives that
        // stream a larger buffer: the same bytes in far fewer writes.
        if (std::string stdbuf = FindProgram("stdbuf"); !stdbuf.empty()) {
            args.insert(args.begin(), {stdbuf, "-o", kRendererBuffer});
        }
        return args;
    }
    // zxrender takes Ghostscript's arguments but for the device and the
    // output, which are its own. Its pages may be spliced on into one more
    // pipe of the job library (the pump's), which it must count in.
    std::vector<std::string> own = {program.path, "--downstream", std::to_string(kWidePipeBytes), "--"};
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] != "-sDEVICE=ppmraw" && args[i] != "-sOutputFile=-") own.push_back(std::move(args[i]));
    }
    return own;
}

RendererStart StartRenderer(const RenderRequest& request, int outFd, std::atomic<pid_t>* slot) {
    RendererStart started;
    RendererProgram renderer = ChooseRenderer();
    if (renderer.path.empty()) {
        started.error = "Unable to find Ghostscript (gs)";
        return started;
    }
    UniqueFd nothing(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    std::vector<std::string> args = RendererArguments(renderer, request);
    std::string program = args[0];
    std::vector<std::string> env = CurrentEnvironment();
    const std::string dir = MakeRendererDirectory();
    if (!dir.empty()) SetEnvEntry(env, "TMPDIR", dir);
    ChildSpec spec{program, std::move(args), std::move(env), nothing.get(), outFd};
    const pid_t pid = StartChild(spec, started.error, slot);
    if (pid <= 0) {
        if (!dir.empty()) RemoveRendererDirectory(dir);
        return started;
    }
    started.pid = pid;
    ++g_RunningRenderers;
    if (!dir.empty()) {
        std::lock_guard<std::mutex> hold(g_RendererDirsLock);
        g_RendererDirs[pid] = dir;
    }
    return started;
}

bool SecondRendererHasAProcessor() {
    // The processors this process may run on (a CPU set or taskset limits
    // them), else those online.
    long processors = 0;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) processors = CPU_COUNT(&allowed);
    if (processors <= 0) processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    // Each renderer feeds a zxfilter that needs a processor of its own: on
    // two processors a second renderer made a job slower, not faster.
    return processors > 0 && 2 * g_RunningRenderers.load() + 3 <= processors;
}

RendererStart StartRendererPipe(const RenderRequest& request, UniqueFd& pages, std::atomic<pid_t>* slot) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        RendererStart failed;
        failed.error = std::string("Unable to make a pipe: ") + std::strerror(errno);
        return failed;
    }
    pages.reset(pipeFds[0]);
    UniqueFd renderOut(pipeFds[1]);
    WidenPipe(pages.get());
    return StartRenderer(request, renderOut.get(), slot);
}

RendererEnd EndRenderer(pid_t pid, bool unwanted, std::atomic<pid_t>* slot) {
    if (unwanted) ::kill(pid, SIGTERM);
    RendererEnd end;
    const int status = WaitChild(pid);
    end.status = status;
    --g_RunningRenderers;
    {
        std::lock_guard<std::mutex> hold(g_RendererDirsLock);
        if (auto found = g_RendererDirs.find(pid); found != g_RendererDirs.end()) {
            RemoveRendererDirectory(found->second);
            g_RendererDirs.erase(found);
        }
    }
    if (slot != nullptr) slot->store(0);
    if (!unwanted && status != 0) {
        end.error = "Ghostscript failed to render the document (status " + std::to_string(status) + ")";
    }
    return end;
}

std::optional<long> CountPdfPages(const std::string& document) {
    std::optional<std::string> text = AskGhostscript(document, "ZXDocument (r) file runpdfbegin pdfpagecount = flush quit");
    if (!text) return std::nullopt;
    return ReadCount(*text);
}

std::optional<PdfFacts> ReadPdfFacts(const std::string& document) {
    // The page count on a line of its own, then the first page's media box
    // and rotation.
    std::optional<std::string> text = AskGhostscript(
        document, "ZXDocument (r) file runpdfbegin pdfpagecount dup = 0 gt { 1 pdfgetpage dup /MediaBox pget "
                  "{ { =print ( ) print } forall } { (x) print } ifelse /Rotate pget { = } { (0) = } ifelse } if "
                  "flush quit");
    if (!text) return std::nullopt;
    const std::size_t lineEnd = text->find('\n');
    std::optional<long> pages = ReadCount(std::string_view(*text).substr(0, lineEnd));
    if (!pages) return std::nullopt;
    PdfFacts facts{*pages, std::nullopt};
    if (lineEnd == std::string::npos) return facts;
    std::optional<std::vector<double>> numbers = ReadNumbers(std::string_view(*text).substr(lineEnd + 1));
    if (!numbers || numbers->size() != 5) return facts;
    const std::vector<double>& box = *numbers;
    PdfPageSize size{std::fabs(box[2] - box[0]), std::fabs(box[3] - box[1])};
    // A page turned a quarter is as wide as it was high.
    if (std::lround(box[4]) % 180 != 0) std::swap(size.width, size.height);
    if (size.width > 0 && size.height > 0) facts.firstPage = size;
    return facts;
}

std::string ConvertToPdf(const std::string& document, const std::string& pdf) {
    std::string gs = GhostscriptProgram();
    if (gs.empty()) return "Unable to find Ghostscript (gs)";
    UniqueFd nothing(::open("/dev/null", O_RDWR | O_CLOEXEC));
    ChildSpec spec{gs,
                   {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "--permit-file-write=" + pdf,
                    "-sOutputFile=" + pdf, SafeFileName(document)},
                   CurrentEnvironment(),
                   nothing.get(),
                   nothing.get()};
    std::string error;
    pid_t pid = StartChild(spec, error, nullptr);
    if (pid < 0) return error;
    if (int status = WaitChild(pid); status != 0) {
        return "Ghostscript failed to convert the document to PDF (status " + std::to_string(status) + ")";
    }
    return {};
}
