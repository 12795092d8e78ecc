// The relocation reader on a library image made here in memory, as the
// dynamic linker would report it: the slots it names are read, and a table
// that lies outside the image, a name past the string table, an unending
// dynamic section or another kind of file is refused, nothing read past
// the image.
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "corrections/library-relocations.h"

namespace {

using corrections::LibraryRelocations;
using corrections::ReadLoadedRelocations;
using corrections::RelocationStatus;

#if defined(__x86_64__)
constexpr std::uint32_t kJumpSlot = R_X86_64_JUMP_SLOT;
constexpr std::uint32_t kGlobDat = R_X86_64_GLOB_DAT;
constexpr std::uint32_t kRelative = R_X86_64_RELATIVE;
constexpr Elf64_Half kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kJumpSlot = R_AARCH64_JUMP_SLOT;
constexpr std::uint32_t kGlobDat = R_AARCH64_GLOB_DAT;
constexpr std::uint32_t kRelative = R_AARCH64_RELATIVE;
constexpr Elf64_Half kMachine = EM_AARCH64;
#endif

#if defined(__x86_64__) || defined(__aarch64__)

// Where each part of the image lies.
constexpr std::size_t kPhdrAt = 64, kDynAt = 256, kDynCount = 16, kRelaAt = 512, kSymAt = 640, kStrAt = 768;
constexpr std::size_t kImageSize = 1024;
constexpr char kStrings[] = "\0inner\0data\0other";  // names at 1, 7 and 12

// A small library image: an ELF header, a PT_LOAD over the whole image and
// a PT_DYNAMIC, two Elf64_Rela tables (a JUMP_SLOT for "inner"; a GLOB_DAT
// for "data" and a relative one), three symbols and their names.
class Image {
public:
    Image() : words_(kImageSize / 8, 0) {
        auto* header = At<Elf64_Ehdr>(0);
        std::memcpy(header->e_ident, ELFMAG, SELFMAG);
        header->e_ident[EI_CLASS] = ELFCLASS64;
        header->e_machine = kMachine;
        auto* phdr = At<Elf64_Phdr>(kPhdrAt);
        phdr[0] = {PT_LOAD, PF_R, 0, 0, 0, kImageSize, kImageSize, 8};
        phdr[1] = {PT_DYNAMIC, PF_R, kDynAt, kDynAt, kDynAt, kDynCount * sizeof(Elf64_Dyn),
                   kDynCount * sizeof(Elf64_Dyn), 8};
        auto* rela = At<Elf64_Rela>(kRelaAt);
        rela[0] = {0, ELF64_R_INFO(1, kJumpSlot), 0};
        rela[1] = {0, ELF64_R_INFO(2, kGlobDat), 0};
        rela[2] = {0, ELF64_R_INFO(0, kRelative), 0};
        auto* sym = At<Elf64_Sym>(kSymAt);
        sym[1].st_name = 1;
        sym[2].st_name = 7;
        sym[3].st_name = 12;
        std::memcpy(At<char>(kStrAt), kStrings, sizeof kStrings);
        dynamic = {{DT_JMPREL, kRelaAt},
                   {DT_PLTRELSZ, sizeof(Elf64_Rela)},
                   {DT_PLTREL, DT_RELA},
                   {DT_RELA, kRelaAt + sizeof(Elf64_Rela)},
                   {DT_RELASZ, 2 * sizeof(Elf64_Rela)},
                   {DT_RELAENT, sizeof(Elf64_Rela)},
                   {DT_SYMTAB, kSymAt},
                   {DT_SYMENT, sizeof(Elf64_Sym)},
                   {DT_STRTAB, kStrAt},
                   {DT_STRSZ, sizeof kStrings},
                   {DT_NULL, 0}};
    }

    template <typename T>
    T* At(std::size_t offset) {
        return reinterpret_cast<T*>(reinterpret_cast<char*>(words_.data()) + offset);
    }

    // Reads the image with `dynamic` as its dynamic section.
    LibraryRelocations Read() {
        std::vector<Elf64_Dyn> entries;
        for (const auto& [tag, value] : dynamic) {
            Elf64_Dyn entry{};
            entry.d_tag = tag;
            entry.d_un.d_val = value;
            entries.push_back(entry);
        }
        EXPECT_LE(entries.size(), kDynCount);
        std::memset(At<char>(kDynAt), 0xff, kDynCount * sizeof(Elf64_Dyn));
        std::memcpy(At<char>(kDynAt), entries.data(), entries.size() * sizeof(Elf64_Dyn));
        dl_phdr_info info{};
        info.dlpi_addr = reinterpret_cast<ElfW(Addr)>(words_.data());
        info.dlpi_name = "libzxtestimage.so.1";
        info.dlpi_phdr = At<ElfW(Phdr)>(kPhdrAt);
        info.dlpi_phnum = 2;
        return ReadLoadedRelocations(info);
    }

    // The dynamic section's entries: tag and value (an offset in the image).
    std::vector<std::pair<std::int64_t, std::uint64_t>> dynamic;

    void Set(std::int64_t tag, std::uint64_t value) {
        for (auto& entry : dynamic) {
            if (entry.first == tag) entry.second = value;
        }
    }

private:
    std::vector<std::uint64_t> words_;
};

TEST(RelocationReader, ReadsTheSlotsOfBothTables) {
    Image image;
    const LibraryRelocations read = image.Read();
    ASSERT_EQ(read.status, RelocationStatus::Read) << read.detail;
    EXPECT_EQ(read.file, "libzxtestimage.so.1");
    EXPECT_EQ(read.symbols, (std::vector<std::string>{"data", "inner"}));
    EXPECT_TRUE(read.Names("inner"));
    EXPECT_FALSE(read.Names("other"));
}

TEST(RelocationReader, RefusesATablePastTheImage) {
    Image image;
    image.Set(DT_PLTRELSZ, 40 * sizeof(Elf64_Rela));  // whole entries, past the end
    const LibraryRelocations read = image.Read();
    EXPECT_EQ(read.status, RelocationStatus::Damaged);
    EXPECT_EQ(read.detail, "its DT_JMPREL table lies outside its segments");
    EXPECT_TRUE(read.symbols.empty());
}

TEST(RelocationReader, RefusesASymbolPastTheImage) {
    Image image;
    image.At<Elf64_Rela>(kRelaAt)[0].r_info = ELF64_R_INFO(1000, kJumpSlot);
    const LibraryRelocations read = image.Read();
    EXPECT_EQ(read.status, RelocationStatus::Damaged);
    EXPECT_EQ(read.detail, "a symbol of its DT_JMPREL table lies outside its tables");
}

TEST(RelocationReader, RefusesANamePastTheStringTable) {
    Image image;
    image.At<Elf64_Sym>(kSymAt)[2].st_name = sizeof kStrings;
    EXPECT_EQ(image.Read().detail, "a symbol of its DT_RELA table lies outside its tables");
    // A name that runs to the table's end without its NUL.
    Image unended;
    unended.Set(DT_STRSZ, 11);
    EXPECT_EQ(unended.Read().detail, "a symbol of its DT_RELA table lies outside its tables");
}

TEST(RelocationReader, RefusesADynamicSectionWithoutItsEnd) {
    Image image;
    image.dynamic.pop_back();
    const LibraryRelocations read = image.Read();
    EXPECT_EQ(read.status, RelocationStatus::Damaged);
    EXPECT_EQ(read.detail, "its dynamic section has no end");
}

TEST(RelocationReader, RefusesOtherKindsOfFiles) {
    Image thirtyTwo;
    thirtyTwo.At<Elf64_Ehdr>(0)->e_ident[EI_CLASS] = ELFCLASS32;
    EXPECT_EQ(thirtyTwo.Read().status, RelocationStatus::Unsupported);
    Image rel;
    rel.Set(DT_PLTREL, DT_REL);
    EXPECT_EQ(rel.Read().detail, "it has Elf_Rel relocations (only Elf64_Rela are read)");
    Image notElf;
    notElf.At<Elf64_Ehdr>(0)->e_ident[0] = 0;
    EXPECT_EQ(notElf.Read().status, RelocationStatus::Damaged);
}

#endif

}  // namespace
