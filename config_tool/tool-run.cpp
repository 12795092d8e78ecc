// The tool from start to end: model, function-list file, rc file, then the
// listing or the settings and the rewrite.
#include "config-tool.h"

#include <cstdio>
#include <cstring>

std::string SelectRcPath(const std::vector<std::string_view>& args, const std::string& defaultPath) {
    std::string path = defaultPath;
    // Only even positions count as options, so a value that reads "-rcfile" is not taken for one.
    // "-rcfile a -rcfile b" selects b.
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == kRcFileOption) path.assign(args[i + 1]);
    }
    return path;
}

int RunConfigTool(const std::vector<std::string_view>& argv) {
    if (argv.empty()) return static_cast<int>(PrintError(ERR_INVALID_OPTION));
    std::string_view programName = argv.front();

    std::string model;
    if (!ModelNameFromProgram(programName, model)) {
        std::printf("No printer!\n");
        return 1;
    }
    // The model name becomes szPrinterName, so it must fit there.
    if (model.size() > static_cast<std::size_t>(kPrinterNameMax)) {
        return static_cast<int>(PrintError(ERR_MODEL_NOT_SUPPORTED, model.c_str()));
    }
    // The extra byte copies the terminating null.
    std::memcpy(g_RcInfo.szPrinterName, model.c_str(), model.size() + 1);

    if (int status = LoadFuncFile(FuncFilePath(model), &g_RcInfo); status != 0) return status;

    std::vector<std::string_view> args(argv.begin() + 1, argv.end());
    std::string rcPath = SelectRcPath(args, DefaultRcPath(model));
    if (int status = LoadRcFile(rcPath.c_str(), &g_RcInfo); status != 0) return status;

    if (args.empty()) return PrintUsage(programName, g_RcInfo);
    // An odd count is refused before any pair is applied.
    if (args.size() % 2 != 0) return static_cast<int>(PrintError(ERR_INVALID_OPTION));

    // A failing pair returns before the rewrite, so the rc file stays untouched even though
    // earlier pairs have already changed g_RcInfo. With "-rcfile x" alone no setting is applied,
    // yet x is still rewritten from what was loaded.
    if (int status = ApplyCommandParameters(args, &g_RcInfo); status != 0) return status;
    return RewriteRcFile(rcPath, FormatRcFile(g_RcInfo));
}
