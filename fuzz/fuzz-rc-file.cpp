// The rc file reader on arbitrary files. A file it takes must come out of
// the configuration tool's canonical form unchanged when read again, and
// every selection row must keep a current item the filter can use.
// (A file with no header at all is taken: the name stays empty.)
#include <cstdlib>
#include <string>

#include "config-tool.h"
#include "fuzz-support.h"

namespace {

// Reads `path` into a fresh table. Returns the status of LoadRcFile.
int LoadFresh(const std::string& path) {
    ResetRcInfo(g_RcInfo);
    return LoadRcFile(path.c_str(), &g_RcInfo);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    ScratchDir& scratch = ScratchDir::Get();
    const std::string& path = scratch.Write("rc", {reinterpret_cast<const char*>(data), size});
    if (LoadFresh(path) != 0) return 0;

    for (int id = 0; id < kParamCount; ++id) {
        if (RowInSet(kRcSelectionRows, id)) (void)GetPjpInnerValue(id, &g_RcInfo);
    }
    (void)FindCurrentValueText("PageSize", &g_RcInfo);

    // A file without a header is taken and leaves the name empty; the
    // canonical form cannot express that ("[]" is refused).
    if (g_RcInfo.szPrinterName[0] == '\0') return 0;
    std::string canonical = FormatRcFile(g_RcInfo);
    const std::string& again = scratch.Write("rc-canonical", canonical);
    if (LoadFresh(again) != 0) std::abort();
    if (FormatRcFile(g_RcInfo) != canonical) std::abort();
    return 0;
}
