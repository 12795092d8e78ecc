/*
 * Builds the directory tree the benchmark's filter runs read from, and makes and checks the page
 * files fed to them. A WorkDir supplies the temporary root and must outlive all use of the files
 * below it, since its destructor deletes them. WriteBenchTree fills in the BenchTree paths first
 * and then writes the files they name, so RcFile gives usable paths only after that call. Failures
 * come back as false with a message in `error`, and what was already written stays until the root
 * is removed.
 */
#include "bench-setup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "process-measure.h"
#include "unique-handle.h"

namespace fs = std::filesystem;

namespace {

// Writes `text` to a new file at `path`, created exclusively with mode 0600
// and never through a symlink. Returns false on failure.
bool WriteText(const fs::path& path, const std::string& text) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return false;
    std::size_t done = 0;
    // write() may take fewer bytes than asked. If 4 of 10 go out, the next call starts at byte 4
    // and asks for 6. An empty text skips the loop and leaves an empty file.
    while (done < text.size()) {
        ssize_t written = ::write(fd.get(), text.data() + done, text.size() - done);
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return fd.reset() == 0;
}

// Reads the whole file at `path` into `text`. Returns false when it cannot.
bool ReadText(const fs::path& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    // An empty file inserts nothing and sets only the failure state of `all`, so it still yields
    // an empty text and true.
    all << in.rdbuf();
    text = all.str();
    return true;
}

// The model's rc file with the colour mode, copies and collation replaced.
std::string RcText(const std::string& modelRc, bool mono, int copies) {
    std::istringstream lines(modelRc);
    std::string line;
    std::string text;
    while (std::getline(lines, line)) {
        // Only lines that begin with a key are replaced, so a key absent from the model's file is
        // not added. With 3 copies, "Copies=1" becomes "Copies=3".
        if (line.rfind("ZXMonoColor=", 0) == 0) line = mono ? "ZXMonoColor=Mono" : "ZXMonoColor=Auto";
        else if (line.rfind("Copies=", 0) == 0) line = "Copies=" + std::to_string(copies);
        else if (line.rfind("Collate=", 0) == 0) line = "Collate=OFF";
        text += line + "\n";
    }
    return text;
}

}  // namespace

WorkDir::WorkDir(const fs::path& parent) {
    std::string pattern = (parent / "zxbench.XXXXXX").string();
    // mkdtemp puts the final name into `pattern` in place. On failure path_ stays empty, which is
    // what ok() and the destructor test.
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

WorkDir::~WorkDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    // The error_code overload reports a failed removal through `ignored` instead of throwing out
    // of a destructor.
    fs::remove_all(path_, ignored);
}

fs::path BenchTree::RcFile(bool mono, int copies) const {
    // The parent of dataDir is the root, so mono with 3 copies gives "rc-mono-3" directly under
    // it.
    return dataDir.parent_path() / ("rc-" + std::string(mono ? "mono" : "colour") + "-" +
                                    std::to_string(copies));
}

// WriteText refuses existing files, so each call needs a fresh `root`.
bool WriteBenchTree(const fs::path& root, const fs::path& modelDir, int width, int height, BenchTree& tree,
                    std::string& error) {
    // The last component of `modelDir` names the model, so the path must not end in a slash. It
    // also forms the rc file's name below.
    tree.model = modelDir.filename().string();
    tree.dataDir = root / "data";
    tree.tmpDir = root / "tmp";
    tree.paperInfo = root / "paperinfo";
    tree.errorLog = root / "stderr.log";
    fs::path inf = tree.dataDir / tree.model / "bin" / "inf";
    std::error_code failed;
    fs::create_directories(inf, failed);
    if (!failed) fs::create_directories(tree.tmpDir, failed);
    if (failed) {
        error = "cannot create " + inf.string() + ": " + failed.message();
        return false;
    }
    for (const char* name : {"ImagingArea", "PaperDimension"}) {
        std::string text;
        if (!ReadText(modelDir / name, text) || !WriteText(inf / name, text)) {
            error = "cannot copy " + (modelDir / name).string();
            return false;
        }
    }
    std::string modelRc;
    fs::path modelRcPath = modelDir / ("zx" + tree.model + "rc");
    if (!ReadText(modelRcPath, modelRc)) {
        error = "cannot read " + modelRcPath.string();
        return false;
    }
    for (bool mono : {false, true}) {
        for (int copies : {1, 3}) {
            if (!WriteText(tree.RcFile(mono, copies), RcText(modelRc, mono, copies))) {
                error = "cannot write " + tree.RcFile(mono, copies).string();
                return false;
            }
        }
    }
    std::string paperInfo = "PaperInfo 600dpi pixels WxH\nA4: " + std::to_string(width) + " " +
                            std::to_string(height) + "\n";
    if (!WriteText(tree.paperInfo, paperInfo)) {
        error = "cannot write " + tree.paperInfo.string();
        return false;
    }
    return true;
}

bool MakePage(const std::string& makePage, const std::string& kind, int width, int height,
              const fs::path& pagePath, std::string& error) {
    MeasuredRun run;
    run.stages = {{makePage, kind, std::to_string(width), std::to_string(height)}};
    run.outputPath = pagePath;
    run.errorPath.clear();  // messages of the generator reach the user
    Measurement made = RunMeasured(run);
    if (!made.ok) error = "making the " + kind + " page failed: " + made.failure;
    return made.ok;
}

bool CheckPageSize(const fs::path& pagePath, int width, int height, std::string& error) {
    std::ifstream in(pagePath, std::ios::binary);
    std::string magic;
    long values[3] = {0, 0, 0};
    in >> magic;
    for (long& value : values) {
        // Comments may stand between the numbers of the header.
        while (in >> std::ws && in.peek() == '#') in.ignore(4096, '\n');
        in >> value;
    }
    // A failed read makes the later ones fail too, so this one test covers a missing file, a short
    // header and a bad number. Pixel data is not looked at.
    if (!in || magic != "P6" || values[2] != 255) {
        error = pagePath.string() + " is not an 8-bit P6 page";
        return false;
    }
    if (values[0] != width || values[1] != height) {
        error = pagePath.string() + " is " + std::to_string(values[0]) + " x " + std::to_string(values[1]) +
                " pixels, not " + std::to_string(width) + " x " + std::to_string(height) + " (see --size)";
        return false;
    }
    return true;
}
