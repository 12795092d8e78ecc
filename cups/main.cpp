// zxfilter-cups job-id user title copies options [file]
#include <cstdio>

#include "cups-filter.h"

int main(int argc, char** argv) {
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return RunCupsFilter(args);
}
