// The paths of a model's files and the names a model directory may have.
#include "model-files.h"

// Puts the printer name between "zx" and a suffix and lets ModelDataPath place the file. Neither
// path builder checks the name; IsUsableModelName is a separate test that they do not call.
std::string FuncFilePath(std::string_view printerName) {
    std::string file = "zx";
    file += printerName;
    file += "func";
    return ModelDataPath(printerName, file);
}

std::string DefaultRcPath(std::string_view printerName) { return ModelRcPath(printerName); }

bool IsUsableModelName(std::string_view model) {
    if (model.empty() || model.size() > static_cast<std::size_t>(kPrinterNameMax)) return false;
    if (model == "." || model == "..") return false;
    // As '/' is not accepted, a name that passes stays one path component.
    for (char c : model) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}
