// zxbench: measures the filter beside two peers on the same pages, run by
// hand (never by the tests).
//
//   zxbench [--rounds N] [--size WIDTH HEIGHT] [--kinds text,photo,white]
//           [--page NAME=FILE.ppm ...] [--output pipe|null]
//           [--dir PARENT] [--filter PATH] [--cups-writer PATH]
//
// It writes A4 600-dpi pages (4960 x 7016 pixels unless --size says
// otherwise) of each kind with zxmakepage, takes any pages given with
// --page (made by other programs, of the same size), sets up a model tree
// and rc files under a temporary directory, and then runs, alternating the
// commands round after round: the filter reading the page from a file
// (colour and mono, 1 copy and 3 uncollated copies), a pipe copy of the page
// (cat page | cat) and libcups's PWG writer on the same page (colour and
// mono). Every command's output goes into a pipe that a reader drains, as a
// backend reads a filter (--output null: straight to /dev/null instead). A
// warm-up round that is not counted measures the output sizes. It prints
// medians, peak memory and the target ratios.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench-report.h"
#include "bench-setup.h"
#include "process-measure.h"

namespace fs = std::filesystem;

namespace {

volatile sig_atomic_t g_Interrupted = 0;

// Notes Ctrl-C; the rounds stop at the next command.
void OnInterrupt(int) { g_Interrupted = 1; }

struct Options {
    int rounds = 7;
    int width = 4960;
    int height = 7016;
    std::vector<std::string> kinds{"text", "photo", "white"};
    std::vector<std::pair<std::string, fs::path>> pages;  // --page NAME=FILE
    bool outputToPipe = true;
    fs::path parent;
    std::string filter = ZX_BENCH_FILTER;
    std::string cupsWriter = ZX_BENCH_CUPS_WRITER;
};

// Prints the usage line. Returns the exit status for a bad command line.
int Usage() {
    std::fputs("usage: zxbench [--rounds N] [--size WIDTH HEIGHT] [--kinds text,photo,white]\n"
               "               [--page NAME=FILE.ppm ...] [--output pipe|null]\n"
               "               [--dir PARENT] [--filter PATH] [--cups-writer PATH]\n",
               stderr);
    return 2;
}

// The non-empty items of a comma-separated list.
std::vector<std::string> SplitList(std::string_view list) {
    std::vector<std::string> items;
    while (!list.empty()) {
        std::size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        if (!item.empty()) items.emplace_back(item);
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return items;
}

// Parses the command line into `options`. Returns false on a bad one.
bool ParseOptions(int argc, char** argv, Options& options) {
    const char* tmp = std::getenv("TMPDIR");
    options.parent = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--rounds" && hasValue) {
            options.rounds = std::atoi(argv[++i]);
        } else if (arg == "--size" && i + 2 < argc) {
            options.width = std::atoi(argv[++i]);
            options.height = std::atoi(argv[++i]);
        } else if (arg == "--kinds" && hasValue) {
            options.kinds = SplitList(argv[++i]);
        } else if (arg == "--page" && hasValue) {
            std::string_view value = argv[++i];
            std::size_t equals = value.find('=');
            if (equals == 0 || equals == std::string_view::npos || equals + 1 == value.size()) return false;
            options.pages.emplace_back(std::string(value.substr(0, equals)), fs::path(value.substr(equals + 1)));
        } else if (arg == "--output" && hasValue) {
            std::string_view value = argv[++i];
            if (value != "pipe" && value != "null") return false;
            options.outputToPipe = value == "pipe";
        } else if (arg == "--dir" && hasValue) {
            options.parent = argv[++i];
        } else if (arg == "--filter" && hasValue) {
            options.filter = argv[++i];
        } else if (arg == "--cups-writer" && hasValue) {
            options.cupsWriter = argv[++i];
        } else {
            return false;
        }
    }
    for (const std::string& kind : options.kinds) {
        if (kind != "text" && kind != "photo" && kind != "white") return false;
    }
    return options.rounds > 0 && options.rounds <= 1000 && options.width > 0 && options.height > 0 &&
           options.width <= 32767 && options.height <= 32767 &&
           (!options.kinds.empty() || !options.pages.empty());
}

// The first line of a file that begins with `prefix`, or "" when there is none.
std::string FirstLine(const char* path, std::string_view prefix = "") {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) return line;
    }
    return "";
}

// Prints what the figures depend on: date, processor, load and build.
void PrintMachineNotes(const Options& options) {
    std::time_t now = std::time(nullptr);
    char date[64];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M %Z", std::localtime(&now));
    std::string cpu = FirstLine("/proc/cpuinfo", "model name");
    std::size_t colon = cpu.find(':');
    if (colon != std::string::npos) cpu = cpu.substr(colon + 2);
    std::printf("date: %s; %ld CPUs (%s); load average: %s\n", date, ::sysconf(_SC_NPROCESSORS_ONLN),
                cpu.c_str(), FirstLine("/proc/loadavg").c_str());
    std::printf("build: %s%s; filter: %s\n", ZX_BENCH_BUILD_TYPE,
#ifdef ZX_BENCH_SANITIZED
                " with sanitizers (figures are NOT representative)",
#else
                "",
#endif
                options.filter.c_str());
}

// The commands of one page kind.
std::vector<BenchCommand> KindCommands(const Options& options, const BenchTree& tree, const std::string& kind,
                                       const fs::path& page) {
    std::vector<std::string> plainEnv{"PATH=/usr/bin:/bin", "LC_ALL=C"};
    std::vector<std::string> filterEnv = plainEnv;
    filterEnv.push_back("ZXDATADIR=" + tree.dataDir.string());
    filterEnv.push_back("TMPDIR=" + tree.tmpDir.string());

    std::vector<BenchCommand> commands;
    for (int copies : {1, 3}) {
        for (bool mono : {false, true}) {
            BenchCommand command{kind, "zxfilter", mono ? "mono" : "colour", copies, {}, {}, {}, 0};
            command.run.stages = {{options.filter, "-pi", tree.paperInfo, "-rc", tree.RcFile(mono, copies),
                                   page}};
            command.run.environment = filterEnv;
            commands.push_back(std::move(command));
        }
    }
    if (!options.cupsWriter.empty()) {
        for (const char* mode : {"colour", "mono"}) {
            BenchCommand command{kind, "libcups", mode, 1, {}, {}, {}, 0};
            command.run.stages = {{options.cupsWriter, mode, page}};
            command.run.environment = plainEnv;
            commands.push_back(std::move(command));
        }
    }
    BenchCommand pipe{kind, "pipe copy", "", 1, {}, {}, {}, 0};
    pipe.run.stages = {{"cat", page}};
    pipe.run.environment = plainEnv;
    commands.push_back(std::move(pipe));
    for (BenchCommand& command : commands) {
        command.run.errorPath = tree.errorLog;
        // The reader at the far end of the pipe: what a backend does with a
        // filter's output. Its time counts, as the backend's would.
        if (options.outputToPipe || command.tool == "pipe copy") command.run.stages.push_back({"cat"});
    }
    return commands;
}

// Runs one command once. Returns false (with a message) when it failed.
bool RunOnce(BenchCommand& command, const BenchTree& tree, bool record) {
    Measurement measured = RunMeasured(command.run);
    if (!measured.ok && g_Interrupted) return false;  // Ctrl-C stopped the command too
    if (!measured.ok) {
        std::ifstream log(tree.errorLog);
        std::ostringstream text;
        text << log.rdbuf();
        std::fprintf(stderr, "zxbench: %s on the %s page failed: %s\n%s", command.Label().c_str(),
                     command.kind.c_str(), measured.failure.c_str(), text.str().c_str());
        return false;
    }
    if (record) {
        command.seconds.push_back(measured.seconds);
        command.maxRssKiB.push_back(measured.maxRssKiB);
    }
    return true;
}

// The warm-up round: every command once with its output in a file, to read
// the page files into the cache and to measure the output sizes.
bool WarmUp(std::vector<BenchCommand>& commands, const BenchTree& tree, const fs::path& outputPath) {
    for (BenchCommand& command : commands) {
        if (g_Interrupted) return false;
        MeasuredRun saved = command.run;
        command.run.outputPath = outputPath;
        bool ok = RunOnce(command, tree, false);
        command.run = std::move(saved);
        if (!ok) return false;
        std::error_code ignored;
        command.outputBytes = fs::file_size(outputPath, ignored);
        fs::remove(outputPath, ignored);
    }
    return true;
}

// The measured rounds. The order turns from round to round, by page kind
// and by command within a kind, so that no command always runs first or
// right after the same neighbour.
bool RunRounds(std::vector<std::vector<BenchCommand>>& byKind, const BenchTree& tree, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        std::fprintf(stderr, "round %d of %d\r", round + 1, rounds);
        for (std::size_t k = 0; k < byKind.size(); ++k) {
            auto& commands = byKind[(k + round) % byKind.size()];
            for (std::size_t c = 0; c < commands.size(); ++c) {
                if (g_Interrupted) return false;
                if (!RunOnce(commands[(c + round) % commands.size()], tree, true)) return false;
            }
        }
    }
    std::fputs("\n", stderr);
    return true;
}

int RunBenchmark(const Options& options) {
    WorkDir work(options.parent);
    if (!work.ok()) {
        std::fprintf(stderr, "zxbench: cannot create a directory in %s: %s\n", options.parent.c_str(),
                     std::strerror(errno));
        return 1;
    }
    BenchTree tree;
    std::string error;
    if (!WriteBenchTree(work.path(), ZX_BENCH_MODEL_DIR, options.width, options.height, tree, error)) {
        std::fprintf(stderr, "zxbench: %s\n", error.c_str());
        return 1;
    }
    std::vector<std::vector<BenchCommand>> byKind;
    for (const std::string& kind : options.kinds) {
        fs::path page = work.path() / (kind + ".ppm");
        if (!MakePage(ZX_BENCH_MAKEPAGE, kind, options.width, options.height, page, error)) {
            std::fprintf(stderr, "zxbench: %s\n", error.c_str());
            return 1;
        }
        byKind.push_back(KindCommands(options, tree, kind, page));
    }
    for (const auto& [name, page] : options.pages) {
        if (!CheckPageSize(page, options.width, options.height, error)) {
            std::fprintf(stderr, "zxbench: %s\n", error.c_str());
            return 1;
        }
        byKind.push_back(KindCommands(options, tree, name, fs::absolute(page)));
    }
    std::fprintf(stderr, "warming up\n");
    for (auto& commands : byKind) {
        if (!WarmUp(commands, tree, work.path() / "output")) return 1;
    }
    if (!RunRounds(byKind, tree, options.rounds)) return 1;

    std::error_code ignored;
    double pageBytes = static_cast<double>(
        options.kinds.empty() ? fs::file_size(options.pages[0].second, ignored)
                              : fs::file_size(work.path() / (options.kinds[0] + ".ppm"), ignored));
    double rawPageBytes = 3.0 * options.width * options.height;
    std::vector<BenchCommand> all;
    for (auto& commands : byKind) all.insert(all.end(), commands.begin(), commands.end());

    PrintMachineNotes(options);
    std::printf("pages: %d x %d pixels, %.1f MB per page (P6); %d rounds, commands alternated; output %s\n",
                options.width, options.height, pageBytes / 1e6, options.rounds,
                options.outputToPipe ? "into a pipe a reader drains" : "to /dev/null");
    if (options.cupsWriter.empty()) std::printf("libcups peer: not built (libcups not found)\n");
    std::printf("\n");
    PrintMedians(all, pageBytes);
    std::printf("\n");
    int missed = PrintTargets(all, rawPageBytes);
    std::printf("%s\n", missed == 0 ? "All targets met." : (std::to_string(missed) + " target(s) missed.").c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) return Usage();
    // Ctrl-C stops the children; the benchmark then removes its pages.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    int status = RunBenchmark(options);
    if (g_Interrupted) {
        std::fputs("zxbench: interrupted\n", stderr);
        return 130;
    }
    return status;
}
