// Which library a loaded file is: "libpappl" is /usr/lib/.../libpappl.so.1
// (its file name starts with the library's name and ".so").
#pragma once

#include <array>
#include <string_view>

namespace corrections {

// The file name of `path`, without its folder.
[[nodiscard]] constexpr std::string_view FileName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// True when `path` is a file of `library` ("libc": libc.so.6, not libcups.so.2).
[[nodiscard]] constexpr bool IsLibraryFile(std::string_view path, std::string_view library) {
    const std::string_view name = FileName(path);
    return !library.empty() && name.starts_with(library) && name.substr(library.size()).starts_with(".so");
}

// The sanitizers' runtimes, which stand between the program and the C
// library for the functions they watch (accept, recv...).
inline constexpr std::array<std::string_view, 5> kSanitizerRuntimes = {"libasan", "libubsan", "liblsan", "libtsan",
                                                                        "libhwasan"};

[[nodiscard]] constexpr bool IsSanitizerRuntime(std::string_view path) {
    for (std::string_view runtime : kSanitizerRuntimes) {
        if (IsLibraryFile(path, runtime)) return true;
    }
    return false;
}

}  // namespace corrections
