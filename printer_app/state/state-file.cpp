// The application's state file, saved so that a crash never loses it: PAPPL
// writes the state into a new file beside it (exclusive, 0600), which is
// synced and renamed over the state file; the state before goes to a
// backup, which is read when the state file cannot be.
#include "state/state-file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string_view>

#include "log/app-log.h"
#include "unique-handle.h"

namespace {

std::string Directory(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool Sync(const std::string& path, int flags) {
    UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC));
    return fd && ::fsync(fd.get()) == 0;
}

// True when `path` is a regular file with something in it.
bool HasContent(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

// True when `file` is what a save that a stopped process never finished
// left beside the state file named `name`: "<name>.XXXXXX" (a new state),
// "<name>.bak.new" (a new backup) or ".<name>.load-XXXXXX" (a state being
// loaded).
bool IsUnfinishedSave(std::string_view file, std::string_view name) {
    auto random = [](std::string_view text) {
        auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
        return text.size() == 6 && std::all_of(text.begin(), text.end(), alnum);
    };
    const std::string loading = "." + std::string(name) + ".load-";
    if (file.starts_with(loading)) return random(file.substr(loading.size()));
    if (!file.starts_with(name) || file.size() <= name.size() || file[name.size()] != '.') return false;
    std::string_view rest = file.substr(name.size() + 1);
    return rest == "bak.new" || random(rest);
}

// Removes the files of unfinished saves beside the state file `path` (no
// other process saves to the same file).
void RemoveUnfinishedSaves(const std::string& path) {
    const std::string dir = Directory(path);
    const std::string name = path.substr(path.rfind('/') + 1);
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), ::closedir);
    if (!listing) return;
    while (const dirent* entry = ::readdir(listing.get())) {
        struct stat info {};
        std::string file = dir + "/" + entry->d_name;
        if (IsUnfinishedSave(entry->d_name, name) && ::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            ::unlink(file.c_str());
        }
    }
}

// One save at a time, so that the file renamed last holds the latest state.
std::mutex g_SaveLock;
// A save and the copy of a document that arrives never run at once:
// PAPPL 1.3.1's save takes the system's lock, then each printer's; its copy
// of a document takes the printer's, then the system's. A save made during
// a copy stops both for good, and the server with them. A copy holds the
// gate shared, a save exclusively; a save that finds a copy running is
// made later (SaveIfPending, every second). Where a copy waits for the
// client, holding none of PAPPL's locks, it lets go of the gate
// (DocumentCopyPause), so that a trickling upload does not hold saves off.
std::shared_mutex g_CopyGate;
// The copies (DocumentCopyHold) this thread holds, and of them the ones let
// go of (DocumentCopyPause).
thread_local int t_CopiesHeld = 0;
thread_local int t_CopiesPaused = 0;
std::atomic<bool> g_SavePending{false};
// The state file of this process (UseStateFile).
const std::string* g_StatePath = nullptr;

}  // namespace

std::string BackupStatePath(const std::string& path) { return path + ".bak"; }

bool SaveStateAtomically(pappl_system_t* system, void* data) {
    const std::string& path = *static_cast<const std::string*>(data);
    // Saves wait for each other; a copy is not waited for.
    std::lock_guard guard(g_SaveLock);
    std::unique_lock gate(g_CopyGate, std::try_to_lock);
    if (!gate.owns_lock()) {
        g_SavePending = true;
        LogSystem(system, PAPPL_LOGLEVEL_DEBUG, "State saved later: a document is arriving.");
        return false;
    }
    g_SavePending = false;
    std::string temp = path + ".XXXXXX";
    UniqueFd created(::mkostemp(temp.data(), O_CLOEXEC));
    if (!created) {
        LogSystem(system, PAPPL_LOGLEVEL_ERROR, "Unable to save the state: cannot create a file beside \"%s\": %s",
                  path.c_str(), std::strerror(errno));
        return false;
    }
    created.reset();
    auto fail = [&](const char* what) {
        LogSystem(system, PAPPL_LOGLEVEL_ERROR, "Unable to save the state to \"%s\": %s (%s)", path.c_str(), what,
                  std::strerror(errno));
        ::unlink(temp.c_str());
        return false;
    };
    if (!papplSystemSaveState(system, temp.c_str())) return fail("writing failed");
    if (!Sync(temp, O_RDONLY)) return fail("syncing failed");
    // The state that was good until now becomes the backup.
    if (HasContent(path)) {
        std::string backupTemp = BackupStatePath(path) + ".new";
        ::unlink(backupTemp.c_str());
        if (::link(path.c_str(), backupTemp.c_str()) == 0) {
            if (::rename(backupTemp.c_str(), BackupStatePath(path).c_str()) != 0) ::unlink(backupTemp.c_str());
        }
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail("renaming failed");
    (void)Sync(Directory(path), O_RDONLY | O_DIRECTORY);
    return true;
}

DocumentCopyHold::DocumentCopyHold() {
    g_CopyGate.lock_shared();
    ++t_CopiesHeld;
}

DocumentCopyHold::~DocumentCopyHold() {
    --t_CopiesHeld;
    g_CopyGate.unlock_shared();
}

DocumentCopyHold HoldDocumentCopy() { return {}; }

bool HoldsDocumentCopy() { return t_CopiesHeld > t_CopiesPaused; }

DocumentCopyPause::DocumentCopyPause() : paused_(HoldsDocumentCopy()) {
    if (!paused_) return;
    ++t_CopiesPaused;
    g_CopyGate.unlock_shared();
}

DocumentCopyPause::~DocumentCopyPause() {
    if (!paused_) return;
    g_CopyGate.lock_shared();
    --t_CopiesPaused;
}

void SaveIfPending(pappl_system_t* system) {
    if (g_SavePending) (void)SaveStateNow(system);
}

bool SaveStateNow(pappl_system_t* system) {
    if (g_StatePath == nullptr) return false;
    return SaveStateAtomically(system, const_cast<std::string*>(g_StatePath));
}

void UseStateFile(const std::string& path) {
    g_StatePath = &path;
    RemoveUnfinishedSaves(path);
}

bool StateHasContent(const std::string& path) { return HasContent(path); }
