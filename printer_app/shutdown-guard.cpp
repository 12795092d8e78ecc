// A prompt shutdown. PAPPL 1.3.1's main loop, once asked to stop (SIGTERM,
// "zxprinter shutdown"), waits until no printer has an active job, 60 s at
// most; a held job stays active until it is released, so every shutdown
// with a held job took a minute (and a queued job on a paused printer the
// same). Here the loop's count of a printer's active jobs counts the jobs
// printing only: held and queued jobs are saved with the state and wait for
// the next start (job-start-guard.cpp starts no job once the shutdown is
// asked for), and a job that prints is still waited for as PAPPL does.
//
// The program defines libcups's cupsArrayCount (the program's own symbols
// come before the libraries'); the count differs only for a printer's list
// of active jobs counted by PAPPL's main loop, papplSystemRun, and its
// cupsArrayDelete forgets such a list when it goes with its printer. Checked
// against PAPPL 1.3.1; it can go once PAPPL's loop waits only for jobs
// that print.
// These definitions must be part of the program, not of a library.
#include "shutdown-guard.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <pappl/pappl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <utility>

#include "library-next.h"

namespace {

// The printers whose lists are known (more keep PAPPL's wait).
constexpr std::size_t kMostPrinters = 4096;

// The addresses of PAPPL's main loop, papplSystemRun: [begin, end).
struct CodeRange {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    bool Holds(const void* address) const {
        const auto at = reinterpret_cast<std::uintptr_t>(address);
        return at >= begin && at < end;
    }
};

const CodeRange& MainLoop() {
    static const CodeRange range = [] {
        CodeRange found;
        void* run = ::dlsym(RTLD_DEFAULT, "papplSystemRun");
        Dl_info info{};
        ElfW(Sym)* symbol = nullptr;
        if (run != nullptr && ::dladdr1(run, &info, reinterpret_cast<void**>(&symbol), RTLD_DL_SYMENT) != 0 &&
            symbol != nullptr && symbol->st_size > 0) {
            found.begin = reinterpret_cast<std::uintptr_t>(run);
            found.end = found.begin + symbol->st_size;
        }
        return found;
    }();
    return range;
}

// The printers' lists of active jobs alive now, a free slot null. A table
// with nothing to destroy: PAPPL's threads may delete arrays while the
// process exits.
std::mutex g_ListsLock;
std::array<const cups_array_t*, kMostPrinters> g_ActiveJobLists{};
// The slots used so far: only these are searched.
std::size_t g_UsedSlots = 0;

// The slots in use, searched under g_ListsLock.
auto UsedSlots() { return std::pair{g_ActiveJobLists.begin(), g_ActiveJobLists.begin() + g_UsedSlots}; }

bool IsActiveJobList(const cups_array_t* array) {
    std::lock_guard guard(g_ListsLock);
    auto [begin, end] = UsedSlots();
    return std::find(begin, end, array) != end;
}

}  // namespace

bool ShutdownCorrectionInEffect() { return MainLoop().end != 0; }

void NoteActiveJobList(cups_array_t* jobs) {
    if (jobs == nullptr) return;
    std::lock_guard guard(g_ListsLock);
    auto [begin, end] = UsedSlots();
    if (auto free = std::find(begin, end, nullptr); free != end) {
        *free = jobs;
    } else if (g_UsedSlots < g_ActiveJobLists.size()) {
        g_ActiveJobLists[g_UsedSlots++] = jobs;
    }
}

extern "C" int cupsArrayCount(cups_array_t* array) {
    using Count = int (*)(cups_array_t*);
    static const Count real = LibraryNext<Count>("cupsArrayCount");
    if (real == nullptr) return 0;
    const int count = real(array);
    if (count == 0 || !MainLoop().Holds(__builtin_return_address(0)) || !IsActiveJobList(array)) return count;
    // PAPPL holds the printer's lock, as papplPrinterIterateActiveJobs
    // does while it calls back: a job's state may be read.
    int printing = 0;
    for (int i = 0; i < count; ++i) {
        auto* job = static_cast<pappl_job_t*>(cupsArrayIndex(array, i));
        if (job != nullptr && papplJobGetState(job) == IPP_JSTATE_PROCESSING) ++printing;
    }
    return printing;
}

extern "C" void cupsArrayDelete(cups_array_t* array) {
    using Delete = void (*)(cups_array_t*);
    static const Delete real = LibraryNext<Delete>("cupsArrayDelete");
    if (real == nullptr) return;
    if (array != nullptr) {
        std::lock_guard guard(g_ListsLock);
        auto [begin, end] = UsedSlots();
        std::replace(begin, end, static_cast<const cups_array_t*>(array),
                     static_cast<const cups_array_t*>(nullptr));
    }
    real(array);
}
