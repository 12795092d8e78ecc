#include "command-line.h"

#include <string_view>

const char* const kUsage = "usage: zxjobinfo [-o PREFIX] [FILE | -]\n";

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
    InspectOptions options;
    bool haveInput = false;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (!optionsEnded && (arg == "-h" || arg == "--help")) {
            options.help = true;
        } else if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg.starts_with("-o")) {
            std::string_view prefix = arg.substr(2);
            if (prefix.empty()) {
                if (i + 1 == argc) return {std::nullopt, "option -o needs a PREFIX"};
                prefix = argv[++i];
            }
            if (prefix.empty()) return {std::nullopt, "option -o needs a PREFIX"};
            if (options.pngPrefix) return {std::nullopt, "option -o given twice"};
            options.pngPrefix = std::string(prefix);
        } else if (!optionsEnded && arg.size() > 1 && arg.front() == '-') {
            return {std::nullopt, "unknown option " + std::string(arg)};
        } else {
            if (haveInput) return {std::nullopt, "more than one job file"};
            options.input = std::string(arg);
            haveInput = true;
        }
    }
    return {options, ""};
}
