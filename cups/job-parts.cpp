// Pieces of a job that every front end of zxfilter shares: the model's
// settings as the rc file starts them, the zxfilter program to run, and
// Ghostscript started to render a document at the model's pixel size.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "config-tool.h"
#include "cups-filter.h"
#include "unique-handle.h"

extern char** environ;

#ifndef ZX_ZXFILTER_PATH
#define ZX_ZXFILTER_PATH "/usr/bin/zxfilter"
#endif

namespace {

std::vector<std::string> CurrentEnvironment() {
    std::vector<std::string> env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) env.emplace_back(*entry);
    return env;
}

}  // namespace

std::string LoadModelSettings(const std::string& model, RcInfo& info) {
    ResetRcInfo(info);
    std::string funcPath = FuncFilePath(model);
    std::string rcPath = DefaultRcPath(model);
    if (LoadFuncFile(funcPath, &info) != 0) return "Unable to read the printer's function list \"" + funcPath + "\"";
    if (LoadRcFile(rcPath.c_str(), &info) != 0) return "Unable to read the printer's settings \"" + rcPath + "\"";
    for (int id = 0; id < kParamCount; ++id) {
        const RcParam& row = info.pParams[id];
        if (row.nItemCount > 0 && row.nIndex < 0) return "The printer's settings \"" + rcPath + "\" are incomplete";
    }
    return {};
}

std::string ZxfilterProgram() {
    const char* chosen = std::getenv("ZXCUPS_ZXFILTER");
    if (chosen != nullptr && *chosen != '\0') return chosen;
    // The installed program; one installed under another prefix is found
    // through PATH.
    std::string zxfilter = ZX_ZXFILTER_PATH;
    if (::access(zxfilter.c_str(), X_OK) != 0 && !FindProgram("zxfilter").empty()) zxfilter = FindProgram("zxfilter");
    return zxfilter;
}

pid_t StartRenderer(const std::string& document, int dpi, long width, long height, int outFd, std::string& error,
                    std::atomic<pid_t>* slot) {
    const char* chosen = std::getenv("ZXCUPS_GS");
    std::string gs = FindProgram((chosen != nullptr && *chosen != '\0') ? chosen : "gs");
    if (gs.empty()) {
        error = "Unable to find Ghostscript (gs)";
        return -1;
    }
    UniqueFd nothing(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    // A relative name could begin with '-' and be taken for a switch.
    std::string file = document.starts_with('/') ? document : "./" + document;
    ChildSpec spec{gs,
                   {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", "-r" + std::to_string(dpi),
                    "-g" + std::to_string(width) + "x" + std::to_string(height), "-dFIXEDMEDIA", "-dPDFFitPage",
                    "-dPSFitPage", "-sstdout=%stderr", "-sOutputFile=-", file},
                   CurrentEnvironment(), nothing.get(), outFd};
    return StartChild(spec, error, slot);
}
