/*
 * Turns the arguments into job settings in one pass, starting from standard input and switching to
 * a named file if one appears. `settings.input` merely points at the object `input` owns, so
 * `input` must outlive its use.
 */
#include "command-line.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "zxfiletool.h"

int ParseCommandLine(int argc, char** argv, JobSettings& settings,
                     std::unique_ptr<PageInput>& input) {
    input = std::make_unique<PageInput>(STDIN_FILENO, false);
    settings.input = input.get();
    settings.paperInfoPath = nullptr;
    settings.rcPath = nullptr;
    if (argc <= 1) return static_cast<int>(PrintError(ERR_INVALID_OPTION));

    bool inputNamed = false;
    for (int i = 1; i < argc; ++i) {
        // An option given last has no path and leaves the path unset.
        if (std::strcmp(argv[i], "-pi") == 0) {
            // Advancing `i` consumes the path, so it isn't taken for the input file on the next
            // turn.
            settings.paperInfoPath = i + 1 < argc ? argv[++i] : nullptr;
        } else if (std::strcmp(argv[i], "-rc") == 0) {
            settings.rcPath = i + 1 < argc ? argv[++i] : nullptr;
        } else if (inputNamed) {
            return static_cast<int>(PrintError(ERR_INVALID_OPTION, argv[i]));
        } else {
            int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
            if (fd < 0) return static_cast<int>(PrintError(ERR_OPEN_FILE, argv[i]));
            input = std::make_unique<PageInput>(fd, true);
            // The assignment above destroyed the standard-input object, so the pointer must be
            // renewed.
            settings.input = input.get();
            inputNamed = true;
        }
    }
    if (settings.rcPath == nullptr || settings.paperInfoPath == nullptr) {
        return static_cast<int>(PrintError(ERR_INVALID_OPTION));
    }
    return 0;
}
