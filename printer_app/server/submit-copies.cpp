// PAPPL 1.3.1's submit sub-command and its copies; see submit-copies.h.
#include "server/submit-copies.h"

#include <charconv>
#include <string_view>

#include "server/command-line.h"

namespace {

// PAPPL's sub-commands; a first argument that is none of them is a file to
// submit.
constexpr std::string_view kSubCommands[] = {"add", "autoadd", "cancel", "default", "delete", "devices",
                                             "drivers", "jobs", "modify", "options", "pause", "printers",
                                             "resume", "server", "shutdown", "status", "submit"};

// No sub-command, or a word that is not in the list, such as a file's name, counts as submit.
bool IsSubmit(std::string_view command) {
    if (command == "submit" || command.empty()) return true;
    for (std::string_view other : kSubCommands) {
        if (command == other) return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> CorrectSubmitCopies(int argc, char* argv[], std::string& error) {
    std::vector<std::string> args(argv, argv + argc);
    if (!IsSubmit(SubCommand(argc, argv))) return args;
    // Skips the program's name and stops before the last argument, so a final "-n" without a value
    // is passed on unchanged.
    for (std::size_t i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "-n") {
            const std::string& text = args[i + 1];
            int copies = 0;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), copies);
            // The whole text must be a number: "3x" stops at the x, and an empty or overflowing
            // text sets ec.
            if (ec != std::errc() || end != text.data() + text.size() || copies < 1 || copies > kMaxSubmitCopies) {
                error = "-n takes a number of copies from 1 to " + std::to_string(kMaxSubmitCopies) + ", not \"" +
                        text + "\"";
                return {};
            }
            // "-n 3" becomes "-o copies=3": two arguments stay two, so the others keep their
            // places. The value just written is then skipped.
            args[i] = "-o";
            args[i + 1] = "copies=" + std::to_string(copies);
            ++i;
        } else if (args[i].size() == 2 && args[i][0] == '-' && kOptionsWithValue.find(args[i][1]) != std::string::npos) {
            // Without this skip, a value that reads "-n" would be taken for the copies option.
            ++i;  // another option's value
        }
    }
    return args;
}
