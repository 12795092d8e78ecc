// The search of a library's constant strings (library-product.h).
#include "corrections/library-product.h"

#include <link.h>

#include <cstdint>
#include <cstring>

#include "corrections/library-file.h"

namespace corrections {
namespace {

// The longest version read after the product's name.
constexpr std::size_t kMostVersionLength = 32;

struct Search {
    std::string_view library;
    std::string_view product;
    std::string found;
};

[[nodiscard]] bool IsVersionChar(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// The first "<product>/<version>" in [start, start + size).
[[nodiscard]] std::string FindIn(const char* start, std::size_t size, std::string_view product) {
    const std::string marker = std::string(product) + "/";
    std::string_view data(start, size);
    for (std::size_t at = data.find(marker); at != std::string_view::npos; at = data.find(marker, at + 1)) {
        std::string_view rest = data.substr(at + marker.size(), kMostVersionLength);
        std::size_t length = 0;
        while (length < rest.size() && IsVersionChar(rest[length])) ++length;
        if (length > 0 && rest[0] != '.' && length < rest.size() && !IsVersionChar(rest[length])) {
            return marker + std::string(rest.substr(0, length));
        }
    }
    return {};
}

int VisitObject(dl_phdr_info* info, std::size_t, void* data) noexcept {
    auto* search = static_cast<Search*>(data);
    if (info->dlpi_name == nullptr || !IsLibraryFile(info->dlpi_name, search->library)) return 0;
    try {
        for (std::size_t i = 0; i < info->dlpi_phnum && search->found.empty(); ++i) {
            const ElfW(Phdr)& header = info->dlpi_phdr[i];
            // Constant data: readable and never written (a linker that
            // keeps no segment apart for it puts it with the code).
            if (header.p_type != PT_LOAD || (header.p_flags & PF_R) == 0 || (header.p_flags & PF_W) != 0) continue;
            const char* start = reinterpret_cast<const char*>(info->dlpi_addr + header.p_vaddr);
            search->found = FindIn(start, header.p_filesz, search->product);
        }
    } catch (...) {
        search->found.clear();
    }
    return 1;
}

}  // namespace

std::string ProductInLibrary(std::string_view library, std::string_view product) {
    Search search{library, product, {}};
    (void)::dl_iterate_phdr(VisitObject, &search);
    return search.found;
}

}  // namespace corrections
