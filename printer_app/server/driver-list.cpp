// The drivers sub-command answered by the program itself: PAPPL's makes a
// whole system to list its drivers (listeners on the server's port, the
// server's log and state files), beside a server that may be running.
#include "server/driver-list.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "server/command-line.h"
#include "zxfiletool.h"

std::string_view SubCommand(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg.size() == 2 && arg[0] == '-' && kOptionsWithValue.find(arg[1]) != std::string_view::npos) {
            ++i;
        } else if (!arg.starts_with('-')) {
            return arg;
        }
    }
    return {};
}

bool IsDriversCommand(int argc, char* argv[]) { return SubCommand(argc, argv) == "drivers"; }

int ListDrivers(const std::vector<pappl_pr_driver_t>& drivers, int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "%s: The drivers sub-command takes no options.\n", argv[0]);
        return 1;
    }
    if (drivers.empty()) {
        std::fprintf(stderr,
                     "%s: No printer models found in %s (each model is a directory with its function-list, rc, "
                     "paper info and paper dimension files; ZXDATADIR names another place).\n",
                     argv[0], DataRoot().c_str());
        return 1;
    }
    for (const pappl_pr_driver_t& driver : drivers) {
        std::printf("%s \"%s\" \"%s\"\n", driver.name, driver.description,
                    driver.device_id != nullptr ? driver.device_id : "");
    }
    return 0;
}
