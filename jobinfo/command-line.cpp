/*
 * Turns the arguments into InspectOptions in one pass, stopping at the first error. A result holds
 * either the options or a message, and nothing is printed or opened here. Rules that join several
 * options are checked after the pass, so the order of the options does not matter.
 */
#include "command-line.h"

#include <charconv>
#include <string_view>

#include "job-reader.h"

const char* const kUsage = "usage: zxjobinfo [-o PREFIX [-p PAGES] [-s WIDTH]] [-b long|short] [FILE | -]\n";

namespace {

// A preview width: a whole number of pixels from 1 to kMaxDecodedWidth.
std::optional<uint32_t> PreviewWidth(std::string_view text) {
    uint32_t width = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), width);
    // from_chars stops at the first character that is no digit, so "12x" is caught by `end` and
    // not by `ec`. A number too big for 32 bits sets `ec`.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || width == 0 ||
        width > kMaxDecodedWidth) {
        return std::nullopt;
    }
    return width;
}

// What the option `letter` takes, for the message when it is missing.
const char* ValueName(char letter) {
    switch (letter) {
        case 'o': return "a PREFIX";
        case 'p': return "PAGES";
        case 's': return "a WIDTH";
        default: return "long or short";
    }
}

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
    InspectOptions options;
    bool haveInput = false;
    bool optionsEnded = false;
    bool havePages = false, haveWidth = false, haveBinding = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (!optionsEnded && (arg == "-h" || arg == "--help")) {
            // Help does not end the pass: a wrong argument after it still makes the whole line an
            // error.
            options.help = true;
            continue;
        }
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        // A lone "-" is shorter than two characters and so counts as the input, as does anything
        // after "--".
        if (optionsEnded || arg.size() < 2 || arg.front() != '-') {
            if (haveInput) return {std::nullopt, "more than one job file"};
            options.input = std::string(arg);
            haveInput = true;
            continue;
        }
        // Options with a value: "-oVALUE" or "-o VALUE".
        char letter = arg[1];
        if (letter != 'o' && letter != 'p' && letter != 's' && letter != 'b') {
            return {std::nullopt, "unknown option " + std::string(arg)};
        }
        const std::string name = std::string("-") + letter;
        std::string_view value = arg.substr(2);
        // The next argument is taken whatever it looks like: "-o -p" makes "-p" the prefix. Moving
        // `i` on keeps the loop from reading it again as an option.
        if (value.empty() && i + 1 < argc) value = argv[++i];
        if (value.empty()) return {std::nullopt, "option " + name + " needs " + ValueName(letter)};
        // pngPrefix is empty until -o is seen and so serves as its own flag. The other options
        // have defaults that look like values, so each needs a separate flag.
        bool given = letter == 'o' ? options.pngPrefix.has_value()
                     : letter == 'p' ? havePages
                     : letter == 's' ? haveWidth
                                     : haveBinding;
        if (given) return {std::nullopt, "option " + name + " given twice"};
        std::string error;
        switch (letter) {
            case 'o':
                options.pngPrefix = std::string(value);
                break;
            case 'p':
                if (auto pages = PageSelection::Parse(value, error)) {
                    options.previewPages = *pages;
                } else {
                    return {std::nullopt, error};
                }
                havePages = true;
                break;
            case 's':
                if (auto width = PreviewWidth(value)) {
                    options.previewWidth = *width;
                } else {
                    return {std::nullopt, "bad preview width \"" + std::string(value) + "\" (pixels, 1 to " +
                                              std::to_string(kMaxDecodedWidth) + ")"};
                }
                haveWidth = true;
                break;
            default:
                if (value == "long") {
                    options.binding = Binding::kLongEdge;
                } else if (value == "short") {
                    options.binding = Binding::kShortEdge;
                } else {
                    return {std::nullopt, "bad binding \"" + std::string(value) + "\" (long or short)"};
                }
                haveBinding = true;
                break;
        }
    }
    // Pages and width only shape the previews, which exist only with a prefix. When both are given
    // without one, the message names -p.
    if ((havePages || haveWidth) && !options.pngPrefix) {
        return {std::nullopt, std::string("option ") + (havePages ? "-p" : "-s") + " needs -o PREFIX"};
    }
    return {options, ""};
}
