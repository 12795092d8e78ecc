// The configuration tool zxprintconf_<model>: finds its model from its own
// program name, loads the model's function-list file and an rc file, and
// either lists every option or applies option/value pairs and rewrites the
// rc file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model-files.h"
#include "zxfiletool.h"

// The text that precedes the model name in the program name.
inline constexpr std::string_view kProgramPrefix = "zxprintconf_";

// The option that names the rc file to use.
inline constexpr std::string_view kRcFileOption = "-rcfile";

// Finds the model name in `programName`: the text after the first occurrence
// of "zxprintconf_". Returns false when the prefix does not occur.
bool ModelNameFromProgram(std::string_view programName, std::string& model);

// Returns the rc path the command line selects: the value of the last
// complete "-rcfile" pair, or `defaultPath`.
std::string SelectRcPath(const std::vector<std::string_view>& args, const std::string& defaultPath);

// Writes the usage listing for `programName` to standard output. Returns 0,
// or 1 (reported) when standard output cannot be written.
int PrintUsage(std::string_view programName, const RcInfo& info);

// Applies the option/value pairs of `args` (an even count) to `pRcInfo`
// with the checks on. Returns 0, or the ErrorCode of the first pair that
// fails, already reported.
int ApplyCommandParameters(const std::vector<std::string_view>& args, RcInfo* pRcInfo);

// Replaces the rc file at `rcPath` with `contents` so that the path always
// holds the complete old or the complete new file. The new file keeps the
// owner, group and permission bits of the old one. Returns 0, or
// ERR_OPEN_FILE (already reported) with the old file left as it was and
// nothing the call created left behind.
int RewriteRcFile(const std::string& rcPath, const std::string& contents);

// Runs the whole tool on `argv` (program name first; may be empty) and
// returns its exit status.
int RunConfigTool(const std::vector<std::string_view>& argv);
