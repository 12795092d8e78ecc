/*
 * Gives fuzz inputs a repeatable starting point. Raw bytes are cut into parts, a part can be
 * placed behind a fixed path whose contents live in memory, and the global g_RcInfo can be put
 * back to a snapshot loaded once. The scratch directory and the snapshot are function-local
 * statics built on first use, and a failed system call or model load aborts the process.
 */
#include "fuzz-support.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "config-tool.h"

#ifndef ZX_FUZZ_MODEL_DIR
#error "ZX_FUZZ_MODEL_DIR must name the bundled model's data directory"
#endif

// The parts are views into `data`, so they last only as long as that buffer. With count 2, an
// input of a, b and c joined by two separators gives "a", then b, separator and c in one piece.
std::vector<std::string_view> SplitInput(const uint8_t* data, std::size_t size, std::size_t count) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < count) {
        std::size_t at = rest.find(kFileSeparator);
        if (at == std::string_view::npos) break;
        parts.push_back(rest.substr(0, at));
        rest.remove_prefix(at + kFileSeparator.size());
    }
    parts.push_back(rest);
    while (parts.size() < count) parts.emplace_back();
    return parts;
}

namespace {

[[noreturn]] void Die(const char* what) {
    std::perror(what);
    std::abort();
}

}  // namespace

ScratchDir& ScratchDir::Get() {
    static ScratchDir dir;
    return dir;
}

ScratchDir::ScratchDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
    pattern += "/zxfuzz-XXXXXX";
    // mkdtemp overwrites the X characters in place, so root_ can be taken from the pattern only
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) Die("mkdtemp");
    root_ = pattern;
}

ScratchDir::~ScratchDir() {
    for (auto& [relative, file] : files_) ::close(file.first);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

const std::string& ScratchDir::Write(const std::string& relative, std::string_view contents) {
    auto found = files_.find(relative);
    if (found == files_.end()) {
        // The contents live in memory; the name in the directory is a link
        // to them. Rewriting a file on disk would cost a flush per input.
        int fd = ::memfd_create("zxfuzz", MFD_CLOEXEC);
        if (fd < 0) Die("memfd_create");
        std::string path = root_ + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The link leads to this process's own descriptor, so the path works only while fd stays
        // open; files_ keeps it until the destructor.
        std::string target = "/proc/self/fd/" + std::to_string(fd);
        if (::symlink(target.c_str(), path.c_str()) != 0) Die(path.c_str());
        found = files_.emplace(relative, std::make_pair(fd, path)).first;
    }
    int fd = found->second.first;
    // Emptying first keeps the tail of a longer earlier input from surviving behind a shorter one.
    if (::ftruncate(fd, 0) != 0) Die("ftruncate");
    std::size_t done = 0;
    while (done < contents.size()) {
        ssize_t n = ::pwrite(fd, contents.data() + done, contents.size() - done, static_cast<off_t>(done));
        if (n <= 0) Die("pwrite");
        done += static_cast<std::size_t>(n);
    }
    return found->second.second;
}

void SilenceStandardOutput() {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) Die("/dev/null");
}

std::string ModelSourceDir() { return ZX_FUZZ_MODEL_DIR; }

ModelTable& ModelTable::Get() {
    static ModelTable table;
    return table;
}

ModelTable::ModelTable() {
    ResetRcInfo(g_RcInfo);
    const std::string dir = ModelSourceDir();
    std::strcpy(g_RcInfo.szPrinterName, "xy100");
    if (LoadFuncFile(dir + "/zxxy100func", &g_RcInfo) != 0) std::abort();
    if (LoadRcFile((dir + "/zxxy100rc").c_str(), &g_RcInfo) != 0) std::abort();
    // This is a bytewise copy: anything a row points to is shared with g_RcInfo, not duplicated.
    std::memcpy(rows_, g_RcInfo.pParams, sizeof rows_);
    std::memcpy(name_, g_RcInfo.szPrinterName, sizeof name_);
}

void ModelTable::Restore() const {
    g_RcInfo.nParamCount = kParamCount;
    std::memcpy(g_RcInfo.pParams, rows_, sizeof rows_);
    std::memcpy(g_RcInfo.szPrinterName, name_, sizeof name_);
}
