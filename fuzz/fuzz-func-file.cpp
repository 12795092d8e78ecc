// The function-list reader on arbitrary files, then the tool's listing of
// the table it made (to /dev/null). Ranges must come out ordered.
#include <cstdlib>

#include "config-tool.h"
#include "fuzz-support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SilenceStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string& path = ScratchDir::Get().Write("func", {reinterpret_cast<const char*>(data), size});
    ResetRcInfo(g_RcInfo);
    if (LoadFuncFile(path, &g_RcInfo) != 0) std::abort();  // the file exists
    for (int id = 0; id < kParamCount; ++id) {
        const RcParam& row = g_RcInfo.pParams[id];
        if (RowInSet(kNumericRows, id) && row.nMin > row.nMax) std::abort();
    }
    (void)PrintUsage("zxprintconf_fuzz", g_RcInfo);
    return 0;
}
