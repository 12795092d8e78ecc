// The start check of the program's corrections for the server
// (server/corrections-check.h), with the versions this process runs with:
// PAPPL's in its server header ("PAPPL/1.3.1"), which PAPPL 1.3.1 makes
// only as the system starts to run, and until then among the library's
// own constant strings; libcups's in its user agent ("CUPS/2.4.2").
#include "server/corrections-check.h"

#include <utility>

#include "corrections/library-product.h"
#include "corrections/start-check.h"

std::optional<std::string> CheckCorrectionsAtStart(pappl_system_t* system) {
    const char* header = papplSystemGetServerHeader(system);
    const std::string pappl =
        header != nullptr ? header : corrections::ProductInLibrary(corrections::kLibpappl, "PAPPL");
    const char* agent = cupsUserAgent();
    std::optional<corrections::CorrectionFault> fault =
        corrections::CheckCorrections(pappl, agent != nullptr ? agent : "");
    if (!fault) return std::nullopt;
    return std::move(fault->message);
}
