// zxprinter-auth's messages (see helper-log.h).
#include "helper-log.h"

#include <cstdarg>
#include <cstdio>

// Formats into a fixed buffer before printing, so a message beyond 511 characters is cut, not
// refused.
void HelperLog(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "zxprinter-auth: %s\n", line);
    std::fflush(stderr);
}
