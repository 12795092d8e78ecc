// The model's files under the data root, as every front end reads them: the
// function-list file (which items and ranges may be chosen), the rc file in
// its canonical form, and the two together as the model's settings.
#pragma once

#include <string>
#include <string_view>

#include "zxfiletool.h"

// Path of the model's function-list file: <root>/<name>/bin/inf/zx<name>func.
std::string FuncFilePath(std::string_view printerName);

// Path of the model's rc file: <root>/<name>/bin/inf/zx<name>rc, or
// <rc root>/<name>/zx<name>rc in a build with its own rc root.
std::string DefaultRcPath(std::string_view printerName);

// True when `model` can name a directory under the data root: 1 to 31
// letters, digits, '_', '-' or '.', and not "." or "..".
bool IsUsableModelName(std::string_view model);

// Reads the function-list file at `path` and raises the allowed flags and
// sets the numeric ranges of `pRcInfo` from its [SelectionItem] entries.
// Returns 0, or ERR_OPEN_FILE (already reported) when the file cannot be
// opened. Malformed lines are skipped silently.
int LoadFuncFile(const std::string& path, RcInfo* pRcInfo);

// Handles one "[SelectionItem]" entry (a line with its blanks removed).
// Lines without '=', for no row, or for rows that are neither selection nor
// numeric rows change nothing.
void ApplyFuncEntry(std::string_view line, RcInfo* pRcInfo);

// The rc file for `info` in canonical form: the section header and one line
// per row in table order.
std::string FormatRcFile(const RcInfo& info);

// Why the model's settings could not be loaded.
enum class ModelLoadError { kNone, kFuncFile, kRcFile, kIncomplete };

struct [[nodiscard]] ModelLoadResult {
    ModelLoadError error = ModelLoadError::kNone;
    std::string message;  // for the user, once; empty when loaded
    explicit operator bool() const { return error == ModelLoadError::kNone; }
};

// Loads the model's function-list and rc files into `info` (reset first)
// and checks that every selection row has a current item. The settings
// library's own message for a file it cannot read is part of `message`,
// not printed: the caller reports the failure once.
ModelLoadResult LoadModelSettings(const std::string& model, RcInfo& info);
