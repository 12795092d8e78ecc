// Cancel stress run: the real zxfilter on a pool of job shapes, SIGTERM at
// random instants across each job's duration (measured on a run of the same
// shape that nothing stops, see SetTermInstant), every output checked with the
// job inspector's strict reader, plus the exit status and the files left in
// TMPDIR and /tmp.
//
//   zxcancelstress --filter PATH [--runs N] [--seed S] [--verbose]
//
// Prints the outcomes and exits 1 when any run failed a check.
#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "job-check.h"
#include "stress-process.h"

namespace {

namespace fs = std::filesystem;

// A page of 600 KB: zxfilter reads it in two bands, so that cancels land
// between bands of a page too.
constexpr int kWidth = 1000;
constexpr int kHeight = 200;

// One job shape of the pool.
struct Shape {
    int pages = 1;           // 1..4
    int copies = 1;          // 1..3
    bool collate = false;
    int duplex = 0;          // 0 none, 1 short edge, 2 long edge
    bool mono = false;
    bool skipBlank = false;  // on: one page of the job is white
    bool pipe = false;       // input fed slowly through a pipe, else a file

    std::string Key() const {
        return std::to_string(pages) + "p" + std::to_string(copies) + "c" + (collate ? "C" : "U") +
               std::to_string(duplex) + "d" + (mono ? "M" : "K") + (skipBlank ? "B" : "-") + (pipe ? "P" : "F");
    }
};

constexpr const char* kDuplexValue[] = {"None", "DuplexTumble", "DuplexNoTumble"};

Shape RandomShape(std::mt19937_64& random) {
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint64_t>(n)); };
    Shape shape;
    shape.pages = 1 + pick(4);
    shape.copies = 1 + pick(3);
    shape.collate = pick(2) == 1;
    shape.duplex = pick(3);
    shape.mono = pick(2) == 1;
    shape.skipBlank = pick(2) == 1;
    shape.pipe = pick(2) == 1;
    return shape;
}

// The PPM pages of a shape: each page its own pattern, half of them busy
// (little to compress) and half banded; with blank skipping the second page
// (the only one of a one-page job) is white.
std::string MakeInput(const Shape& shape) {
    std::string ppm;
    for (int p = 0; p < shape.pages; ++p) {
        ppm += "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
        std::string pixels(static_cast<std::size_t>(kWidth) * kHeight * 3, '\xff');
        bool white = shape.skipBlank && p == (shape.pages > 1 ? 1 : 0);
        if (!white) {
            uint32_t state = 2463534242u + static_cast<uint32_t>(p) * 7919u;
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                if (p % 2 == 0) {
                    state ^= state << 13;
                    state ^= state >> 17;
                    state ^= state << 5;
                    pixels[i] = static_cast<char>(state);
                } else {
                    pixels[i] = static_cast<char>((i / (kWidth * 3) * 37 + p * 50) & 0xFF);
                }
            }
        }
        ppm += pixels;
    }
    return ppm;
}

// A private model tree, paper files and TMPDIR for the whole run.
class Workspace {
public:
    Workspace() {
        std::string pattern = (fs::temp_directory_path() / "zxstress.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        fs::create_directories(root_ / "data/m1/bin/inf");
        fs::create_directories(root_ / "tmp");
        Write(root_ / "data/m1/bin/inf/ImagingArea", "A4:\t12\t830\t583\t830\n");
        Write(root_ / "data/m1/bin/inf/PaperDimension", "A4:\t595\t842\n");
        Write(root_ / "paperinfo", "a b c d\nA4: " + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n");
    }
    ~Workspace() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Writes the rc file and the input file of `shape`; returns the launch
    // without a signal.
    FilterLaunch Prepare(const std::string& filter, const Shape& shape, const std::string& input) {
        std::string rc = "[m1]\nPageSize=A4\nCopies=" + std::to_string(shape.copies) +
                         "\nCollate=" + (shape.collate ? "ON" : "OFF") + "\nZXDuplex=" + kDuplexValue[shape.duplex] +
                         "\nZXMonoColor=" + (shape.mono ? "Mono" : "Color") +
                         "\nZXSkipBlank=" + (shape.skipBlank ? "ON" : "OFF") + "\n";
        Write(root_ / "rc", rc);
        FilterLaunch launch;
        launch.program = filter;
        launch.args = {"-pi", (root_ / "paperinfo").string(), "-rc", (root_ / "rc").string()};
        launch.env = {"ZXDATADIR=" + (root_ / "data").string(), "TMPDIR=" + TmpDir()};
        if (shape.pipe) {
            launch.pipeInput = input;
        } else {
            Write(root_ / "input.ppm", input);
            launch.args.push_back((root_ / "input.ppm").string());
        }
        return launch;
    }

    std::string TmpDir() const { return (root_ / "tmp").string(); }

    // Names left in the private TMPDIR (removed, so that the next run starts
    // clean).
    std::vector<std::string> TakeLeftovers() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root_ / "tmp")) {
            names.push_back(entry.path().filename().string());
            fs::remove(entry.path());
        }
        return names;
    }

private:
    static void Write(const fs::path& path, const std::string& bytes) {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << bytes;
        if (!file.flush()) throw std::runtime_error("cannot write " + path.string());
    }

    fs::path root_;
};

// Page files of process `pid` left in /tmp (removed).
std::vector<std::string> TakePageFiles(int pid) {
    std::string prefix = "ec_tmppage_" + std::to_string(pid) + "_";
    std::vector<std::string> names;
    if (DIR* dir = ::opendir("/tmp")) {
        while (dirent* entry = ::readdir(dir)) {
            if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
    }
    for (const std::string& name : names) ::unlink(("/tmp/" + name).c_str());
    return names;
}

struct Reference {
    ReferenceJob job;
    long long duration = 0;     // microseconds from start to exit
    long long firstOutput = 0;  // microseconds to the job header (the first pass began)
};

// Sets a random instant for SIGTERM: one run in four anywhere from the
// start to a little past the end of the job, the others counted from the
// job header on standard output (the first pass has begun) to a little past
// the end, where the cancel has something to do. Counting from the header
// seen in this very run keeps the spread when the machine is slower than
// when the job was measured.
void SetTermInstant(std::mt19937_64& random, const Reference& reference, FilterLaunch& launch) {
    long long end = reference.duration * 11 / 10 + 1;
    launch.termAfterOutput = random() % 4 != 0;
    long long span = launch.termAfterOutput ? std::max(end - reference.firstOutput, 1LL) : end;
    launch.termAfter = std::chrono::microseconds(static_cast<long long>(random() % static_cast<uint64_t>(span)));
}

struct Tally {
    int runs = 0;
    int completed = 0;        // SIGTERM came between passes or after the end: the whole job
    int killedEarly = 0;      // SIGTERM before the first pass: default action, no output
    int cancelled = 0;
    std::map<std::string, int> cancelShapes;  // "<pages before>+<pages after>"
    int failed = 0;
};

void Usage() {
    std::fputs("usage: zxcancelstress --filter PATH [--runs N] [--seed S] [--verbose]\n", stderr);
}

}  // namespace

int main(int argc, char** argv) {
    std::string filter;
    long runs = 300;
    uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--filter" && i + 1 < argc) filter = argv[++i];
        else if (arg == "--runs" && i + 1 < argc) runs = std::strtol(argv[++i], nullptr, 10);
        else if (arg == "--seed" && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--verbose") verbose = true;
        else {
            Usage();
            return 2;
        }
    }
    if (filter.empty() || runs < 1) {
        Usage();
        return 2;
    }
    // The filter may stop reading its input when it is cancelled.
    ::signal(SIGPIPE, SIG_IGN);
    std::printf("cancel stress: %ld runs, seed %llu, filter %s\n", runs, static_cast<unsigned long long>(seed),
                filter.c_str());

    Workspace workspace;
    std::mt19937_64 random(seed);
    std::map<std::string, Reference> references;
    std::map<std::string, std::string> inputs;
    Tally tally;
    for (long r = 0; r < runs; ++r) {
        Shape shape = RandomShape(random);
        const std::string key = shape.Key();
        std::string& input = inputs[Shape{shape.pages, 1, false, 0, false, shape.skipBlank, false}.Key()];
        if (input.empty()) input = MakeInput(shape);

        auto found = references.find(key);
        if (found == references.end()) {
            // The whole job, and how long it takes when nothing stops it.
            FilterRun whole = RunFilter(workspace.Prepare(filter, shape, input));
            Reference reference;
            std::string fault = ReadReference(whole.out, reference.job);
            if (!fault.empty() || whole.status != 0 || whole.err != "INFO: The printer is ready to print.\n") {
                std::printf("FAIL reference %s: status %d, %s, stderr: %s\n", key.c_str(), whole.status,
                            fault.c_str(), whole.err.c_str());
                return 1;
            }
            reference.duration = whole.duration.count();
            reference.firstOutput = whole.firstOutput.count();
            found = references.emplace(key, std::move(reference)).first;
            workspace.TakeLeftovers();
            TakePageFiles(whole.pid);
        }
        const Reference& reference = found->second;

        // A random instant across the job's duration, a little past its end.
        FilterLaunch launch = workspace.Prepare(filter, shape, input);
        SetTermInstant(random, reference, launch);
        FilterRun run = RunFilter(launch);
        ++tally.runs;

        std::string fault;
        std::string outcome;
        if (run.signal == SIGTERM) {
            ++tally.killedEarly;
            outcome = "killed before the first pass";
            if (!run.out.empty()) fault = "killed by SIGTERM after writing " + std::to_string(run.out.size()) + " bytes";
        } else if (run.signal != 0 || run.status != 0) {
            fault = "ended with status " + std::to_string(run.status) + " signal " + std::to_string(run.signal);
        } else {
            CancelCheck check = CheckOutput(run.out, reference.job);
            fault = check.fault;
            if (check.cancelled) {
                ++tally.cancelled;
                outcome = "cancelled " + std::to_string(check.pagesBefore) + "+" + std::to_string(check.pagesAfter);
                ++tally.cancelShapes[std::to_string(check.pagesBefore) + "+" + std::to_string(check.pagesAfter)];
                if (fault.empty() && !run.err.empty()) fault = "messages on a cancel: " + run.err;
            } else {
                ++tally.completed;
                outcome = "completed";
                if (fault.empty() && run.err != "INFO: The printer is ready to print.\n") {
                    fault = "unexpected messages: " + run.err;
                }
            }
        }
        std::vector<std::string> left = workspace.TakeLeftovers();
        if (fault.empty() && !left.empty()) fault = "left in TMPDIR: " + left.front();
        std::vector<std::string> pageFiles = TakePageFiles(run.pid);
        if (fault.empty() && !pageFiles.empty()) fault = "left in /tmp: " + pageFiles.front();

        if (!fault.empty()) {
            ++tally.failed;
            std::printf("FAIL run %ld %s SIGTERM at %lld us %s of %lld: %s\n", r + 1, key.c_str(),
                        static_cast<long long>(launch.termAfter->count()),
                        launch.termAfterOutput ? "after the header" : "after the start", reference.duration,
                        fault.c_str());
        } else if (verbose) {
            std::printf("run %ld %s SIGTERM at %lld us %s of %lld: %s\n", r + 1, key.c_str(),
                        static_cast<long long>(launch.termAfter->count()),
                        launch.termAfterOutput ? "after the header" : "after the start", reference.duration,
                        outcome.c_str());
        }
    }

    std::printf("runs %d: completed %d, cancelled %d, killed before the first pass %d; failed %d\n", tally.runs,
                tally.completed, tally.cancelled, tally.killedEarly, tally.failed);
    std::printf("cancelled jobs by whole pages before+after the padding:");
    for (const auto& [shape, count] : tally.cancelShapes) std::printf(" %s:%d", shape.c_str(), count);
    std::printf("\n%d shapes of the pool used\n", static_cast<int>(references.size()));
    std::printf("%d passed, %d failed\n", tally.runs - tally.failed, tally.failed);
    return tally.failed == 0 ? 0 : 1;
}
