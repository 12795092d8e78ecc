// The server's -o options; see server-option.h.
#include "server/server-option.h"

std::string ServerOption(const char* name, int numOptions, cups_option_t* options) {
    const char* value = cupsGetOption(name, numOptions, options);
    return value != nullptr ? value : "";
}
