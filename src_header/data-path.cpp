// Where the per-model data files live.
#include "zxfiletool.h"

#include <cstdlib>

#ifndef ZX_DATA_ROOT
#define ZX_DATA_ROOT "/opt/zelnor"
#endif

std::string DataRoot() {
    // Tests and users without root point the programs at a tree of their own.
    const char* root = std::getenv("ZXDATADIR");
    if (root != nullptr && *root != '\0') return root;
    return ZX_DATA_ROOT;
}

std::string ModelDataPath(std::string_view model, std::string_view file) {
    std::string path = DataRoot();
    path += '/';
    path += model;
    path += "/bin/inf/";
    path += file;
    return path;
}
