// The symbols a loaded library reaches through its dynamic relocations:
// the function slots (JUMP_SLOT) and address slots (GLOB_DAT) the dynamic
// linker filled in, read from the library's own tables in memory. A
// library whose calls of a function go through such a slot calls whatever
// definition comes first, the program's among them; a library linked with
// -Bsymbolic-functions calls its own functions directly and has none for
// them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct dl_phdr_info;

namespace corrections {

enum class RelocationStatus {
    Read,         // the library's slots are in `symbols`
    NotLoaded,    // no loaded file is the library
    Unsupported,  // not a 64-bit x86-64 or aarch64 library with Elf64_Rela tables
    Damaged,      // a table lies outside the library's mapped segments
};

struct LibraryRelocations {
    RelocationStatus status = RelocationStatus::NotLoaded;
    std::string file;                  // the library's loaded file
    std::string detail;                // what is unsupported or damaged
    std::vector<std::string> symbols;  // sorted, each once

    // True when the library has a slot for `symbol`.
    [[nodiscard]] bool Names(std::string_view symbol) const;
};

// Reads the relocation slots of the loaded `library` (as IsLibraryFile
// names it). Reads nothing outside the library's mapped segments.
[[nodiscard]] LibraryRelocations ReadRelocations(std::string_view library);

// The same for the one loaded file that `info` describes (as
// dl_iterate_phdr reports it).
[[nodiscard]] LibraryRelocations ReadLoadedRelocations(const dl_phdr_info& info);

}  // namespace corrections
