// zxppdgen MODEL DATADIR OUTPUT
#include "ppd-generator.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return RunPpdGenerator(args);
}
