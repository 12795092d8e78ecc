// The zxfilter program that every front end of the filter starts.
#include <unistd.h>

#include <cstdlib>

#include "cups-filter.h"

#ifndef ZX_ZXFILTER_PATH
#define ZX_ZXFILTER_PATH "/usr/bin/zxfilter"
#endif

std::string ZxfilterProgram() {
    const char* chosen = std::getenv("ZXCUPS_ZXFILTER");
    if (chosen != nullptr && *chosen != '\0') return chosen;
    // The installed program; one installed under another prefix is found
    // through PATH.
    std::string zxfilter = ZX_ZXFILTER_PATH;
    if (::access(zxfilter.c_str(), X_OK) != 0) {
        if (std::string found = FindProgram("zxfilter"); !found.empty()) zxfilter = found;
    }
    return zxfilter;
}
