// Where the per-model data files live.
#include "zxfiletool.h"

#include <cstdlib>

#ifndef ZX_DATA_ROOT
#define ZX_DATA_ROOT "/opt/zelnor"
#endif
#ifndef ZX_RC_ROOT
#define ZX_RC_ROOT ""
#endif

namespace {

// Tests and users without root point the programs at a tree of their own.
const char* DataRootOverride() {
    const char* root = std::getenv("ZXDATADIR");
    return root != nullptr && *root != '\0' ? root : nullptr;
}

}  // namespace

std::string DataRoot() {
    const char* root = DataRootOverride();
    return root != nullptr ? root : ZX_DATA_ROOT;
}

std::string ModelDataPath(std::string_view model, std::string_view file) {
    std::string path = DataRoot();
    path += '/';
    path += model;
    path += "/bin/inf/";
    path += file;
    return path;
}

std::string ModelRcPath(std::string_view model) {
    std::string file = "zx";
    file += model;
    file += "rc";
    // A build may keep the rc files, which the configuration tool rewrites,
    // apart from the static model data (a package puts them under /etc);
    // a tree named by ZXDATADIR holds both.
    constexpr std::string_view rcRoot = ZX_RC_ROOT;
    if (rcRoot.empty() || DataRootOverride() != nullptr) return ModelDataPath(model, file);
    std::string path(rcRoot);
    path += '/';
    path += model;
    path += '/';
    path += file;
    return path;
}
