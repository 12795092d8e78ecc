// The library's own definition of a function the program defines too (the
// program's definitions come before the libraries'; see the guards and
// overrides in this folder): the program's one does its part and passes
// the call on to this one.
#pragma once

#include <dlfcn.h>

template <typename Function>
Function LibraryNext(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}
