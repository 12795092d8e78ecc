// The configuration tool's argument handling on arbitrary command lines
// (arguments separated by NUL bytes, the program name first), applied to
// the bundled model's table: program name, rc path selection, the
// option/value pairs with their checks, the listing and the canonical rc
// file. The file the tool would write must read back to the same table.
// The rewrite itself (which syncs files) is left to the tool's own tests.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config-tool.h"
#include "fuzz-support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SilenceStandardOutput();
    (void)ModelTable::Get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> argv;
    while (!text.empty()) {
        std::size_t end = text.find('\0');
        argv.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    if (argv.empty()) return 0;

    std::string model;
    (void)ModelNameFromProgram(argv.front(), model);
    std::vector<std::string_view> args(argv.begin() + 1, argv.end());
    (void)SelectRcPath(args, "default");

    const ModelTable& table = ModelTable::Get();
    table.Restore();
    if (args.empty()) {
        (void)PrintUsage(argv.front(), g_RcInfo);
        return 0;
    }
    if (args.size() % 2 != 0) return 0;
    if (ApplyCommandParameters(args, &g_RcInfo) != 0) return 0;

    std::string canonical = FormatRcFile(g_RcInfo);
    const std::string& path = ScratchDir::Get().Write("rc", canonical);
    table.Restore();
    if (LoadRcFile(path.c_str(), &g_RcInfo) != 0) std::abort();
    if (FormatRcFile(g_RcInfo) != canonical) std::abort();
    return 0;
}
