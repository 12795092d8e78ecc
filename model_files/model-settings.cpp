// The model's settings as a front end starts a job from them: the
// function-list file, then the rc file, every selection row with an item.
#include "model-files.h"

namespace {

// "Error: <path> :cannot open file !!\n" -> "Error: <path> :cannot open file !!"
std::string OneLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

ModelLoadResult LoadModelSettings(const std::string& model, RcInfo& info) {
    ResetRcInfo(info);
    std::string funcPath = FuncFilePath(model);
    std::string rcPath = DefaultRcPath(model);
    std::string libraryMessage;
    {
        CapturedErrors capture(libraryMessage);
        if (LoadFuncFile(funcPath, &info) != 0) {
            return {ModelLoadError::kFuncFile, "Unable to read the printer's function list \"" + funcPath + "\" (" +
                                                   OneLine(libraryMessage) + ")"};
        }
        if (LoadRcFile(rcPath.c_str(), &info) != 0) {
            return {ModelLoadError::kRcFile,
                    "Unable to read the printer's settings \"" + rcPath + "\" (" + OneLine(libraryMessage) + ")"};
        }
    }
    for (int id = 0; id < kParamCount; ++id) {
        const RcParam& row = info.pParams[id];
        if (row.nItemCount > 0 && row.nIndex < 0) {
            return {ModelLoadError::kIncomplete, "The printer's settings \"" + rcPath + "\" are incomplete"};
        }
    }
    return {};
}
