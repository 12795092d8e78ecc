// zxprinter-auth's command line (see helper-options.h).
#include "helper-options.h"

#include <string_view>

#include "account-names.h"

namespace {

// The longest socket path taken (a socket address holds 108 bytes).
constexpr std::size_t kMaxSocketPath = 107;

}  // namespace

const char* const kHelperUsage =
    "Usage: zxprinter-auth [--socket PATH] [--allow-user USER] [--admin-group GROUP] [--service NAME]\n"
    "Answers zxprinter whether a user's password is right and the user an administrator.\n";

// Walks argv once; a repeated option overwrites its earlier value. Values are stored as they are
// met, so after an error `options` is partly filled, the bad value included.
std::string ParseHelperOptions(int argc, char** argv, HelperOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on, so a bad option after --help still yields a message.
            options.help = true;
            continue;
        }
        std::string* target = nullptr;
        if (arg == "--socket") target = &options.socketPath;
        else if (arg == "--allow-user") target = &options.allowUser;
        else if (arg == "--admin-group") target = &options.adminGroup;
        else if (arg == "--service") target = &options.service;
        if (target == nullptr) return "Unknown option \"" + std::string(arg) + "\".";
        if (i + 1 >= argc) return "Option " + std::string(arg) + " needs a value.";
        *target = argv[++i];
        // The pointer tells which rule applies: a path must be absolute and leave one of the 108
        // bytes for its NUL, the rest must be plain names. An explicit empty --allow-user is
        // therefore refused, though "" is the default.
        const bool good = target == &options.socketPath
                              ? !target->empty() && target->front() == '/' && target->size() <= kMaxSocketPath
                              : IsPlainName(*target);
        if (!good) return "Bad " + std::string(arg) + " value \"" + *target + "\".";
    }
    return {};
}
