// The server's own directories; see own-directories.h. A directory that is
// there already is tightened only when it is the application's own: named
// after it ("zxprinter", "zxprinter.d", "zxprinter1000.d", as every default
// and the packaged unit name them), a directory and not a link, of the
// server's user, and not a shared one (sticky, as /tmp). Any other
// directory it was given (a home directory, /var/lib for root's default
// state file) keeps its mode, and the log says when others may read it.
#include "state/own-directories.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view kOwnName = "zxprinter";
constexpr mode_t kPrivateMode = 0700;

std::string Parent(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// Whether `inner` lies inside the directory `outer` (by their names).
bool Inside(const std::string& inner, const std::string& outer) {
    std::string prefix = outer;
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    return inner.size() > prefix.size() + 1 && inner.starts_with(prefix) && inner[prefix.size()] == '/';
}

std::string Octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Makes `dir` 0700 where missing; tightens it when `own`. Adds what the
// log should say to `notes`.
void Prepare(const std::string& dir, bool own, std::vector<std::string>& notes) {
    if (::mkdir(dir.c_str(), kPrivateMode) == 0) return;
    if (errno != EEXIST) {
        notes.push_back("Unable to make the directory " + dir + ": " + std::strerror(errno));
        return;
    }
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || (info.st_mode & 077) == 0) return;
    const bool shared = (info.st_mode & S_ISVTX) != 0;
    if (own && !shared && info.st_uid == ::geteuid()) {
        const mode_t tightened = info.st_mode & ~static_cast<mode_t>(077) & 07777;
        if (::chmod(dir.c_str(), tightened) == 0) {
            notes.push_back("The directory " + dir + " was mode " + Octal(info.st_mode) + ", now " +
                            Octal(tightened) + ": it is this server's own");
            return;
        }
        notes.push_back("Unable to make " + dir + " private: " + std::strerror(errno));
        return;
    }
    notes.push_back("The directory " + dir + " (mode " + Octal(info.st_mode) +
                    ") is not this server's own and stays open to others: its job and state files are private");
}

bool OwnName(const std::string& dir) { return BaseName(dir).starts_with(kOwnName); }

}  // namespace

std::vector<std::string> PrepareOwnDirectories(const std::string& spoolDir, const std::string& tempDir,
                                               const std::string& statePath) {
    std::vector<std::string> notes;
    const bool ownSpool = OwnName(spoolDir);
    Prepare(spoolDir, ownSpool, notes);
    // The temporary directory inside the spool directory (the unit's) is
    // the application's as the spool directory is.
    if (Inside(tempDir, spoolDir)) Prepare(tempDir, ownSpool, notes);
    const std::string stateDir = Parent(statePath);
    Prepare(stateDir, OwnName(stateDir), notes);
    return notes;
}
