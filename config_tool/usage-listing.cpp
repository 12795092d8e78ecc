// The usage listing: the model's files, then every option with its items.
#include "config-tool.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int PrintUsage(std::string_view programName, const RcInfo& info) {
    const char* name = info.szPrinterName;
    std::printf("function list : %s\n", FuncFilePath(name).c_str());
    std::printf("resource file : %s\n", DefaultRcPath(name).c_str());
    std::printf("\n");
    std::printf("Usage on %s:\n", name);
    // A string_view need not end in a null, so the length is passed as the precision.
    std::printf("%.*s <[option command] [setting]>...\n", static_cast<int>(programName.size()),
                programName.data());
    for (int id = 0; id < info.nParamCount; ++id) {
        const RcParam& row = info.pParams[id];
        // A row without an option name cannot be chosen on the command line, so it is not listed.
        if (row.pszOption == nullptr) continue;
        std::printf(" %-6s : %s\n", row.pszOption, row.pszName);
        if (row.nItemCount == 0) {
            std::printf("   numerical value\n");
            continue;
        }
        for (int i = 0; i < row.nItemCount; ++i) {
            std::printf("   %-9s : %s\n", row.ppszValue[i], row.ppszDisplay[i]);
        }
    }
    // This option has no row of its own in the loop above; SelectRcPath handles it.
    std::printf(" %-6s \n", "-rcfile");
    std::printf(" %-9s\n", "The rc file full path");
    // Output is buffered, so a write error may show only at the flush; ferror also catches one
    // from an earlier printf.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "Error: cannot write the usage listing: %s !!\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
