// The model name the tool serves, from its own program name.
#include "config-tool.h"

bool ModelNameFromProgram(std::string_view programName, std::string& model) {
    std::size_t at = programName.find(kProgramPrefix);
    if (at == std::string_view::npos) return false;
    model.assign(programName.substr(at + kProgramPrefix.size()));
    return true;
}
