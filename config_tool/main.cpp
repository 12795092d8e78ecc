// zxprintconf_<model>: lists or changes the settings of a printer's rc file.
#include <string_view>
#include <vector>

#include "config-tool.h"

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv, argv + argc);
    return RunConfigTool(args);
}
