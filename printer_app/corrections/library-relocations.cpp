// The reader of a loaded library's relocation slots (library-relocations.h).
// It starts from what the dynamic linker reports of the library (its
// program headers and where it was loaded, through dl_iterate_phdr), finds
// the dynamic section there and reads the tables it names: DT_JMPREL with
// DT_PLTRELSZ, DT_RELA with DT_RELASZ, DT_SYMTAB and DT_STRTAB with
// DT_STRSZ. Every address it reads lies inside one of the library's
// readable PT_LOAD segments, checked before the read.
#include "corrections/library-relocations.h"

#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>

#include "corrections/library-file.h"

namespace corrections {
namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kJumpSlot = R_X86_64_JUMP_SLOT;
constexpr std::uint32_t kGlobDat = R_X86_64_GLOB_DAT;
constexpr Elf64_Half kMachine = EM_X86_64;
constexpr bool kSupported = true;
#elif defined(__aarch64__)
constexpr std::uint32_t kJumpSlot = R_AARCH64_JUMP_SLOT;
constexpr std::uint32_t kGlobDat = R_AARCH64_GLOB_DAT;
constexpr Elf64_Half kMachine = EM_AARCH64;
constexpr bool kSupported = true;
#else
constexpr bool kSupported = false;
#endif

// The most entries a dynamic section may have, and the largest table read:
// far above any real library's, so that a damaged size is refused before
// it is walked.
constexpr std::size_t kMostDynamicEntries = 4096;
constexpr std::size_t kMostTableBytes = std::size_t{256} << 20;

// A readable span of the library's memory, [start, start + size).
struct Segment {
    std::uintptr_t start = 0;
    std::size_t size = 0;
};

// The library's readable PT_LOAD segments and where the dynamic linker put
// it.
class Mapping {
public:
    explicit Mapping(const dl_phdr_info& info) : bias_(info.dlpi_addr) {
        for (std::size_t i = 0; i < info.dlpi_phnum; ++i) {
            const ElfW(Phdr)& header = info.dlpi_phdr[i];
            if (header.p_type == PT_LOAD && (header.p_flags & PF_R) != 0 && header.p_memsz > 0) {
                segments_.push_back({bias_ + header.p_vaddr, header.p_memsz});
            }
        }
    }

    // True when [address, address + size) lies inside one segment.
    [[nodiscard]] bool Holds(std::uintptr_t address, std::size_t size) const {
        return std::any_of(segments_.begin(), segments_.end(), [&](const Segment& segment) {
            return address >= segment.start && address - segment.start <= segment.size &&
                   size <= segment.size - (address - segment.start);
        });
    }

    // The address a dynamic entry names: the dynamic linker writes the
    // loaded address into most entries, and leaves the file's address in
    // others (a read-only dynamic section); whichever lies in the library.
    [[nodiscard]] std::optional<std::uintptr_t> Resolve(std::uintptr_t value, std::size_t size) const {
        if (Holds(value, size)) return value;
        if (value <= UINTPTR_MAX - bias_ && Holds(value + bias_, size)) return value + bias_;
        return std::nullopt;
    }

    // The library's ELF header, which its first segment (file offset 0) holds.
    [[nodiscard]] const ElfW(Ehdr)* Header(const dl_phdr_info& info) const {
        for (std::size_t i = 0; i < info.dlpi_phnum; ++i) {
            const ElfW(Phdr)& header = info.dlpi_phdr[i];
            if (header.p_type == PT_LOAD && header.p_offset == 0) {
                const std::uintptr_t address = bias_ + header.p_vaddr;
                if (Holds(address, sizeof(ElfW(Ehdr)))) return reinterpret_cast<const ElfW(Ehdr)*>(address);
            }
        }
        return nullptr;
    }

private:
    std::uintptr_t bias_;
    std::vector<Segment> segments_;
};

// What the dynamic section names.
struct DynamicTables {
    std::uintptr_t jmprel = 0, pltrelsz = 0, pltrel = 0;
    std::uintptr_t rela = 0, relasz = 0, relaent = 0;
    std::uintptr_t symtab = 0, syment = 0, strtab = 0, strsz = 0;
    bool hasRel = false;
};

struct Reading {
    std::string_view library;
    LibraryRelocations* result = nullptr;
};

void Fail(LibraryRelocations& result, RelocationStatus status, std::string detail) {
    result.status = status;
    result.detail = std::move(detail);
    result.symbols.clear();
}

#if defined(__x86_64__) || defined(__aarch64__)

// Reads the dynamic section's entries, bounded by its segment.
[[nodiscard]] bool ReadDynamic(const dl_phdr_info& info, const Mapping& mapping, DynamicTables& tables,
                               LibraryRelocations& result) {
    const ElfW(Phdr)* dynamic = nullptr;
    for (std::size_t i = 0; i < info.dlpi_phnum; ++i) {
        if (info.dlpi_phdr[i].p_type == PT_DYNAMIC) dynamic = &info.dlpi_phdr[i];
    }
    if (dynamic == nullptr) {
        Fail(result, RelocationStatus::Damaged, "it has no dynamic section");
        return false;
    }
    const std::uintptr_t start = info.dlpi_addr + dynamic->p_vaddr;
    const std::size_t count = std::min<std::size_t>(dynamic->p_memsz / sizeof(ElfW(Dyn)), kMostDynamicEntries);
    if (count == 0 || !mapping.Holds(start, count * sizeof(ElfW(Dyn)))) {
        Fail(result, RelocationStatus::Damaged, "its dynamic section lies outside its segments");
        return false;
    }
    const std::span entries(reinterpret_cast<const ElfW(Dyn)*>(start), count);
    for (const ElfW(Dyn)& entry : entries) {
        const std::uintptr_t value = entry.d_un.d_val;
        switch (entry.d_tag) {
            case DT_NULL: return true;
            case DT_JMPREL: tables.jmprel = value; break;
            case DT_PLTRELSZ: tables.pltrelsz = value; break;
            case DT_PLTREL: tables.pltrel = value; break;
            case DT_RELA: tables.rela = value; break;
            case DT_RELASZ: tables.relasz = value; break;
            case DT_RELAENT: tables.relaent = value; break;
            case DT_REL: tables.hasRel = true; break;
            case DT_SYMTAB: tables.symtab = value; break;
            case DT_SYMENT: tables.syment = value; break;
            case DT_STRTAB: tables.strtab = value; break;
            case DT_STRSZ: tables.strsz = value; break;
            default: break;
        }
    }
    Fail(result, RelocationStatus::Damaged, "its dynamic section has no end");
    return false;
}

// The name of symbol `index`, or nullopt when it lies outside the tables.
[[nodiscard]] std::optional<std::string_view> SymbolName(const Mapping& mapping, std::uintptr_t symtab,
                                                         std::uintptr_t strtab, std::size_t strsz,
                                                         std::size_t index) {
    if (index >= (UINTPTR_MAX - symtab) / sizeof(ElfW(Sym))) return std::nullopt;
    const std::uintptr_t address = symtab + index * sizeof(ElfW(Sym));
    if (!mapping.Holds(address, sizeof(ElfW(Sym)))) return std::nullopt;
    ElfW(Sym) symbol{};
    std::memcpy(&symbol, reinterpret_cast<const void*>(address), sizeof symbol);
    if (symbol.st_name >= strsz) return std::nullopt;
    const char* name = reinterpret_cast<const char*>(strtab) + symbol.st_name;
    const std::size_t most = strsz - symbol.st_name;
    const std::size_t length = ::strnlen(name, most);
    if (length == most) return std::nullopt;
    return std::string_view(name, length);
}

// Adds the symbols of one Elf64_Rela table's function and address slots.
[[nodiscard]] bool ReadTable(const Mapping& mapping, std::uintptr_t table, std::size_t bytes, std::uintptr_t symtab,
                             std::uintptr_t strtab, std::size_t strsz, const char* what, LibraryRelocations& result) {
    if (table == 0 || bytes == 0) return true;
    const std::optional<std::uintptr_t> start = bytes <= kMostTableBytes ? mapping.Resolve(table, bytes) : std::nullopt;
    if (!start || bytes % sizeof(ElfW(Rela)) != 0) {
        Fail(result, RelocationStatus::Damaged, std::string("its ") + what + " lies outside its segments");
        return false;
    }
    for (std::size_t offset = 0; offset < bytes; offset += sizeof(ElfW(Rela))) {
        ElfW(Rela) relocation{};
        std::memcpy(&relocation, reinterpret_cast<const void*>(*start + offset), sizeof relocation);
        const std::uint32_t type = ELF64_R_TYPE(relocation.r_info);
        const std::size_t index = ELF64_R_SYM(relocation.r_info);
        if ((type != kJumpSlot && type != kGlobDat) || index == 0) continue;
        const std::optional<std::string_view> name = SymbolName(mapping, symtab, strtab, strsz, index);
        if (!name) {
            Fail(result, RelocationStatus::Damaged,
                 std::string("a symbol of its ") + what + " lies outside its tables");
            return false;
        }
        result.symbols.emplace_back(*name);
    }
    return true;
}

// Reads the slots of the library `info` describes into `result`.
void ReadLibrary(const dl_phdr_info& info, LibraryRelocations& result) {
    const Mapping mapping(info);
    const ElfW(Ehdr)* header = mapping.Header(info);
    if (header == nullptr || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0) {
        Fail(result, RelocationStatus::Damaged, "its ELF header is not where it was loaded");
        return;
    }
    if (header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_machine != kMachine) {
        Fail(result, RelocationStatus::Unsupported, "it is not a 64-bit library of this machine");
        return;
    }
    DynamicTables tables;
    if (!ReadDynamic(info, mapping, tables, result)) return;
    if (tables.hasRel || (tables.jmprel != 0 && tables.pltrel != DT_RELA)) {
        Fail(result, RelocationStatus::Unsupported, "it has Elf_Rel relocations (only Elf64_Rela are read)");
        return;
    }
    if ((tables.relaent != 0 && tables.relaent != sizeof(ElfW(Rela))) ||
        (tables.syment != 0 && tables.syment != sizeof(ElfW(Sym)))) {
        Fail(result, RelocationStatus::Unsupported, "its relocation or symbol entries have an unknown size");
        return;
    }
    const std::optional<std::uintptr_t> strtab =
        tables.strsz > 0 && tables.strsz <= kMostTableBytes ? mapping.Resolve(tables.strtab, tables.strsz)
                                                            : std::nullopt;
    const std::optional<std::uintptr_t> symtab = mapping.Resolve(tables.symtab, sizeof(ElfW(Sym)));
    if (!strtab || !symtab) {
        Fail(result, RelocationStatus::Damaged, "its symbol or string table lies outside its segments");
        return;
    }
    if (!ReadTable(mapping, tables.jmprel, tables.pltrelsz, *symtab, *strtab, tables.strsz, "DT_JMPREL table",
                   result) ||
        !ReadTable(mapping, tables.rela, tables.relasz, *symtab, *strtab, tables.strsz, "DT_RELA table", result)) {
        return;
    }
    std::sort(result.symbols.begin(), result.symbols.end());
    result.symbols.erase(std::unique(result.symbols.begin(), result.symbols.end()), result.symbols.end());
    result.status = RelocationStatus::Read;
}

#else

void ReadLibrary(const dl_phdr_info&, LibraryRelocations& result) {
    Fail(result, RelocationStatus::Unsupported, "relocations are read on x86-64 and aarch64 only");
}

#endif

// dl_iterate_phdr's callback: reads the first loaded file of the library
// (the dynamic linker's lock keeps it loaded meanwhile). Nothing thrown
// leaves it.
int VisitObject(dl_phdr_info* info, std::size_t, void* data) noexcept {
    auto* reading = static_cast<Reading*>(data);
    if (info->dlpi_name == nullptr || !IsLibraryFile(info->dlpi_name, reading->library)) return 0;
    *reading->result = ReadLoadedRelocations(*info);
    return 1;
}

}  // namespace

bool LibraryRelocations::Names(std::string_view symbol) const {
    return std::binary_search(symbols.begin(), symbols.end(), symbol);
}

LibraryRelocations ReadLoadedRelocations(const dl_phdr_info& info) {
    LibraryRelocations result;
    try {
        result.file = info.dlpi_name != nullptr ? info.dlpi_name : "";
        ReadLibrary(info, result);
    } catch (const std::bad_alloc&) {
        Fail(result, RelocationStatus::Damaged, "out of memory while reading it");
    }
    return result;
}

LibraryRelocations ReadRelocations(std::string_view library) {
    LibraryRelocations result;
    if constexpr (!kSupported) {
        Fail(result, RelocationStatus::Unsupported, "relocations are read on x86-64 and aarch64 only");
        return result;
    }
    Reading reading{library, &result};
    if (::dl_iterate_phdr(VisitObject, &reading) == 0) Fail(result, RelocationStatus::NotLoaded, "it is not loaded");
    return result;
}

}  // namespace corrections
