// Helpers shared by the fuzz targets: a private scratch directory whose
// files are rewritten in place for each input, the splitting of one input
// into several files, and the bundled model's settings as a starting table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "zxfiletool.h"

// The line that separates the files of a multi-file input.
inline constexpr std::string_view kFileSeparator = "\n--8<--\n";

// Splits `data` at every kFileSeparator into exactly `count` parts (missing
// parts are empty; the last one takes the rest).
std::vector<std::string_view> SplitInput(const uint8_t* data, std::size_t size, std::size_t count);

// A directory made for the process (removed at a normal exit) holding files that
// are replaced for every input. Paths stay the same from input to input.
class ScratchDir {
public:
    // The process's one scratch directory.
    static ScratchDir& Get();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // Makes `relative` (directories are created) hold exactly `contents`.
    // Returns its full path.
    const std::string& Write(const std::string& relative, std::string_view contents);

    const std::string& root() const { return root_; }

private:
    ScratchDir();
    std::string root_;
    std::map<std::string, std::pair<int, std::string>> files_;  // relative -> descriptor, path
};

// Standard output goes to /dev/null: the listing and reports the targets
// call print there.
void SilenceStandardOutput();

// g_RcInfo with the bundled model's function-list and rc files applied,
// kept once and put back for every input.
class ModelTable {
public:
    static ModelTable& Get();
    // Puts g_RcInfo into the model's state.
    void Restore() const;

private:
    ModelTable();
    RcParam rows_[kParamCount];
    char name_[kPrinterNameSize];
};

// Directory of the bundled model data (compiled in).
std::string ModelSourceDir();
