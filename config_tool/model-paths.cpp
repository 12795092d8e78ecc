// The model name the tool serves and the paths of that model's files.
#include "config-tool.h"

bool ModelNameFromProgram(std::string_view programName, std::string& model) {
    std::size_t at = programName.find(kProgramPrefix);
    if (at == std::string_view::npos) return false;
    model.assign(programName.substr(at + kProgramPrefix.size()));
    return true;
}

std::string FuncFilePath(std::string_view printerName) {
    std::string file = "zx";
    file += printerName;
    file += "func";
    return ModelDataPath(printerName, file);
}

std::string DefaultRcPath(std::string_view printerName) {
    std::string file = "zx";
    file += printerName;
    file += "rc";
    return ModelDataPath(printerName, file);
}
