// The prompt shutdown's lists and PAPPL's main loop; see prompt-shutdown.h.
#include "server/prompt-shutdown.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <pappl/pappl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <utility>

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

void ForgetActiveJobList(const cups_array_t* array) {
    if (array == nullptr) return;
    std::lock_guard guard(g_ListsLock);
    auto [begin, end] = UsedSlots();
    std::replace(begin, end, array, static_cast<const cups_array_t*>(nullptr));
}

bool MainLoopCountsActiveJobs(const void* caller, const cups_array_t* array) {
    return MainLoop().Holds(caller) && IsActiveJobList(array);
}

int PrintingJobs(cups_array_t* jobs, int count) {
    int printing = 0;
    for (int i = 0; i < count; ++i) {
        auto* job = static_cast<pappl_job_t*>(cupsArrayIndex(jobs, i));
        if (job != nullptr && papplJobGetState(job) == IPP_JSTATE_PROCESSING) ++printing;
    }
    return printing;
}
