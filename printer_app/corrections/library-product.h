// The product name and version a loaded library carries among its
// constant strings ("PAPPL/1.3.1", which PAPPL 1.3.1 puts in its servers'
// Server header once they run), for a check made before that.
#pragma once

#include <string>
#include <string_view>

namespace corrections {

// The first "<product>/<digits and dots>" in the read-only data of the
// loaded `library` (as IsLibraryFile names it), e.g. "PAPPL/1.3.1"; empty
// when there is none. Reads only the library's mapped read-only segments.
[[nodiscard]] std::string ProductInLibrary(std::string_view library, std::string_view product);

}  // namespace corrections
