// The start check of the program's corrections (start-check.h).
#include "corrections/start-check.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "corrections/library-file.h"
#include "corrections/library-relocations.h"

namespace corrections {
namespace {

// The program's own entry in the dynamic linker's list of loaded files.
[[nodiscard]] const link_map* ProgramMap() {
    // A null file name gives a handle for the main program. Closing it below only drops this
    // reference; the entry stays valid, since the program is never unloaded while it runs.
    void* handle = ::dlopen(nullptr, RTLD_LAZY);
    if (handle == nullptr) return nullptr;
    link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0) map = nullptr;
    ::dlclose(handle);
    return map;
}

// Where `address` lies: its loaded file's entry and name.
struct Place {
    const link_map* map = nullptr;
    std::string file;
};

// An address of null, as dlsym gives for an unknown symbol, or one in no loaded file yields a
// Place with a null map, so callers must test `map` before they trust `file`. The map is the
// dynamic linker's own entry, which lets CheckRow compare it with ProgramMap's by pointer.
[[nodiscard]] Place PlaceOf(void* address) {
    Dl_info info{};
    link_map* map = nullptr;
    if (address == nullptr || ::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) {
        return {};
    }
    return {map, info.dli_fname != nullptr && *info.dli_fname != '\0' ? info.dli_fname : "the program"};
}

// The library's own definition of `function`, looked up in the library
// itself (the sanitizers' runtimes stand before it for some of libc's).
[[nodiscard]] bool LibraryDefines(const std::string& file, std::string_view library, const std::string& function) {
    struct Closer {
        void operator()(void* handle) const { ::dlclose(handle); }
    };
    // RTLD_NOLOAD yields a handle only if the file is already loaded, so the check never brings in
    // a library. It still takes a reference, which Closer gives back.
    const std::unique_ptr<void, Closer> handle(::dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD));
    if (!handle) return false;
    // dlsym on a handle also searches the library's dependencies, so the file that holds the found
    // address is compared with the library; a definition in a dependency does not count.
    return IsLibraryFile(PlaceOf(::dlsym(handle.get(), function.c_str())).file, library);
}

// The libraries' relocation slots, each read once.
class SlotReader {
public:
    // The reference points into `read_` and holds only until a call that adds another library,
    // which may move the elements. A result with a failed status is kept as well and not read
    // again.
    const LibraryRelocations& Of(std::string_view library) {
        for (const auto& [name, slots] : read_) {
            if (name == library) return slots;
        }
        return read_.emplace_back(std::string(library), ReadRelocations(library)).second;
    }

private:
    std::vector<std::pair<std::string, LibraryRelocations>> read_;
};

[[nodiscard]] CorrectionFault NotInEffect(const Correction& row, const std::string& why) {
    return {"the correction " + std::string(row.function) + " is not in effect: " + why + " (it corrects: " +
            std::string(row.fault) + ")"};
}

// The first fault of one row.
[[nodiscard]] std::optional<CorrectionFault> CheckRow(const Correction& row, const link_map* program,
                                                      SlotReader& slots) {
    const std::string function(row.function);
    const std::string library(row.library);
    // RTLD_DEFAULT follows the default search order, so this finds the definition that comes
    // first; it must lie in the program's own file.
    const Place first = PlaceOf(::dlsym(RTLD_DEFAULT, function.c_str()));
    if (first.map == nullptr || first.map != program) {
        return NotInEffect(row, function + " resolves to " + (first.map != nullptr ? first.file : "nothing") +
                                    ", not to the program's own definition");
    }
    // Use `own` only before the next slots.Of below, which may invalidate it.
    const LibraryRelocations& own = slots.Of(row.library);
    // RTLD_NEXT searches the files after the one that holds this code, so the check depends on
    // being linked into the program itself.
    const Place next = PlaceOf(::dlsym(RTLD_NEXT, function.c_str()));
    if (next.map == nullptr) {
        return NotInEffect(row, library + " has no " + function + " of its own to pass the calls on to");
    }
    // A sanitizer runtime may stand between the program and the library. It is accepted only if
    // the library is loaded, so that its file is known, and has its own definition of the
    // function.
    if (!IsLibraryFile(next.file, row.library) &&
        !(IsSanitizerRuntime(next.file) && !own.file.empty() && LibraryDefines(own.file, row.library, function))) {
        return NotInEffect(row, "its calls pass on to " + next.file + ", not to " + library);
    }
    // A row without `calledFrom` has no caller whose slots could be checked and passes here.
    if (!row.calledFrom.empty()) {
        const LibraryRelocations& caller = slots.Of(row.calledFrom);
        const std::string callerName(row.calledFrom);
        // Slots that could not be read prove nothing either way, so this is a fault too, worded as
        // "cannot be checked".
        if (caller.status != RelocationStatus::Read) {
            return CorrectionFault{"the correction " + function + " cannot be checked: " + callerName +
                                   (caller.file.empty() ? "" : " (" + caller.file + ")") + ": " + caller.detail};
        }
        if (!caller.Names(row.function)) {
            return NotInEffect(row, callerName + " (" + caller.file + ") has no relocation for " + function +
                                        (row.CalledFromInside()
                                             ? ": it calls its own directly (linked with -Bsymbolic-functions?)"
                                             : ": it no longer calls it"));
        }
    }
    return std::nullopt;
}

// The rows that depend on `library`: its functions and those it calls.
[[nodiscard]] std::vector<const Correction*> DependOn(std::string_view library, std::span<const Correction> rows) {
    // The pointers refer into `rows`, which must outlive the result. A row that matches on both
    // its library and its caller is listed once.
    std::vector<const Correction*> found;
    for (const Correction& row : rows) {
        if (row.library == library || row.calledFrom == library) found.push_back(&row);
    }
    return found;
}

}  // namespace

std::string_view ProductVersion(std::string_view products, std::string_view label) {
    // An occurrence counts only at the start or after a space, and with a slash behind it. For
    // "PAPPL" in "ZX Printer Application/1.0.0 PAPPL/1.3.1" the match at 29 follows a space and
    // leaves "/1.3.1"; "CUPS" in "MyCUPS/2.4.2" is passed over.
    for (std::size_t at = products.find(label); at != std::string_view::npos; at = products.find(label, at + 1)) {
        const bool starts = at == 0 || products[at - 1] == ' ';
        std::string_view rest = products.substr(at + label.size());
        if (!starts || !rest.starts_with('/')) continue;
        rest.remove_prefix(1);
        // Without a delimiter find_first_of gives npos, which min cuts to the rest's length.
        // "2.4.2 (Linux" ends at the space, giving "2.4.2".
        const std::size_t end = std::min(rest.find_first_of(" \t("), rest.size());
        const std::string_view version = rest.substr(0, end);
        const bool plain = !version.empty() && std::all_of(version.begin(), version.end(), [](char c) {
            return (c >= '0' && c <= '9') || c == '.';
        });
        // Only digits and dots pass: "1.4b1" gives an empty version, and no later occurrence is
        // tried. The result is a view into `products` and lives no longer than that text.
        return plain ? version : std::string_view{};
    }
    return {};
}

std::optional<CorrectionFault> CheckVersion(std::string_view library, std::string_view version,
                                            std::span<const Correction> rows) {
    const auto checked = std::find_if(kCheckedVersions.begin(), kCheckedVersions.end(),
                                      [&](const CheckedVersions& entry) { return entry.library == library; });
    // A library without an entry in kCheckedVersions, or one that no row depends on, passes with
    // whatever version it has.
    if (checked == kCheckedVersions.end()) return std::nullopt;
    const std::vector<const Correction*> depending = DependOn(library, rows);
    if (depending.empty()) return std::nullopt;
    std::string versions;
    for (std::string_view known : checked->versions) {
        // Skipping empty entries keeps an unknown, empty version from matching one and passing as
        // checked.
        if (known.empty()) continue;
        if (known == version) return std::nullopt;
        versions += (versions.empty() ? "" : " or ") + std::string(known);
    }
    const std::string label(checked->label);
    std::string which = std::string(depending.front()->function);
    // The first row is named and the rest are counted: three rows give "and 2 other corrections
    // depend on it".
    if (depending.size() > 1) which += " and " + std::to_string(depending.size() - 1) + " other corrections";
    which += depending.size() > 1 ? " depend on it" : " depends on it";
    if (version.empty()) {
        return CorrectionFault{"the " + label + " version is unknown (no \"" + std::string(checked->product) +
                               "/\" version where the library names itself): " + which};
    }
    return CorrectionFault{label + " " + std::string(version) +
                           " is not the version its corrections were checked with (" + versions + "): " + which};
}

std::optional<CorrectionFault> CheckInEffect(std::span<const Correction> rows) {
    const link_map* program = ProgramMap();
    if (program == nullptr) return CorrectionFault{"the corrections cannot be checked: the program is not found"};
    // One reader serves all rows, so rows that share a library do not read its tables again.
    SlotReader slots;
    for (const Correction& row : rows) {
        if (std::optional<CorrectionFault> fault = CheckRow(row, program, slots)) return fault;
    }
    return std::nullopt;
}

std::optional<CorrectionFault> CheckCorrections(std::string_view papplServerHeader, std::string_view cupsUserAgent) {
    // Versions come before the rows, so a version mismatch is reported even if a row would fail as
    // well, and PAPPL's comes before libcups's.
    for (const auto& [library, text] : {std::pair{kLibpappl, papplServerHeader}, std::pair{kLibcups, cupsUserAgent}}) {
        const auto checked = std::find_if(kCheckedVersions.begin(), kCheckedVersions.end(),
                                          [&](const CheckedVersions& entry) { return entry.library == library; });
        if (checked == kCheckedVersions.end()) continue;
        if (auto fault = CheckVersion(library, ProductVersion(text, checked->product), kCorrections)) return fault;
    }
    return CheckInEffect(kCorrections);
}

}  // namespace corrections
