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

// True when `address` (a return address) lies in PAPPL's library: a
// definition that corrects what PAPPL does for itself leaves the
// application's own calls alone.
inline bool InsidePappl(const void* address) {
    static const void* const papplBase = [] {
        Dl_info info{};
        void* symbol = LibraryNext<void*>("papplJobSetImpressionsCompleted");
        return symbol != nullptr && ::dladdr(symbol, &info) != 0 ? info.dli_fbase : nullptr;
    }();
    Dl_info info{};
    return papplBase != nullptr && ::dladdr(address, &info) != 0 && info.dli_fbase == papplBase;
}

// True when `address` (a return address) lies in libcups.
inline bool InsideLibcups(const void* address) {
    static const void* const cupsBase = [] {
        Dl_info info{};
        void* symbol = LibraryNext<void*>("httpAcceptConnection");
        return symbol != nullptr && ::dladdr(symbol, &info) != 0 ? info.dli_fbase : nullptr;
    }();
    Dl_info info{};
    return cupsBase != nullptr && ::dladdr(address, &info) != 0 && info.dli_fbase == cupsBase;
}
