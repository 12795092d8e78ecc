// The check, at the server's start, that the program's corrections of its
// libraries (corrections.h) are in effect. For each correction:
//  - the function resolves to the program's own definition;
//  - the library still has its own, which the program's passes the call to;
//  - the library whose calls it corrects reaches it through a relocation
//    slot (library-relocations.h): a library linked with
//    -Bsymbolic-functions would call its own and pass the program's by;
// and the libraries are the versions the corrections were checked with.
// The first fault found is the answer; the server then refuses to start.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "corrections/corrections.h"

namespace corrections {

// Why a correction is not in effect: one line, without the program's name.
struct CorrectionFault {
    std::string message;
};

// The version of `label` ("PAPPL", "CUPS") in a product list such as a
// server header ("ZX Printer Application/1.0.0 PAPPL/1.3.1") or a user
// agent ("CUPS/2.4.2 (Linux 6.1; x86_64) IPP/2.0"): "1.3.1", or empty.
[[nodiscard]] std::string_view ProductVersion(std::string_view products, std::string_view label);

// The fault when `version` of `library` is not one that the rows of
// `rows` that depend on it were checked with.
[[nodiscard]] std::optional<CorrectionFault> CheckVersion(std::string_view library, std::string_view version,
                                                          std::span<const Correction> rows);

// The first row of `rows` that is not in effect in this process.
[[nodiscard]] std::optional<CorrectionFault> CheckInEffect(std::span<const Correction> rows);

// The whole check of the program's corrections: the versions that PAPPL's
// server header (papplSystemGetServerHeader) and libcups's user agent
// (cupsUserAgent) name, then every row.
[[nodiscard]] std::optional<CorrectionFault> CheckCorrections(std::string_view papplServerHeader,
                                                              std::string_view cupsUserAgent);

}  // namespace corrections
