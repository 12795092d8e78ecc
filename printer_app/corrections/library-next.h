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

// Where the library that defines `symbol` (past the program) is loaded;
// nullptr when no library does.
inline const void* LibraryBase(const char* symbol) {
    Dl_info info{};
    void* address = LibraryNext<void*>(symbol);
    return address != nullptr && ::dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
}

// True when `address` (a return address) lies in the library loaded at
// `base`.
inline bool InsideLibraryAt(const void* base, const void* address) {
    Dl_info info{};
    return base != nullptr && ::dladdr(address, &info) != 0 && info.dli_fbase == base;
}

// True when `address` (a return address) lies in PAPPL's library: a
// definition that corrects what PAPPL does for itself leaves the
// application's own calls alone.
inline bool InsidePappl(const void* address) {
    static const void* const papplBase = LibraryBase("papplJobSetImpressionsCompleted");
    return InsideLibraryAt(papplBase, address);
}

// True when `address` (a return address) lies in libcups.
inline bool InsideLibcups(const void* address) {
    static const void* const cupsBase = LibraryBase("httpAcceptConnection");
    return InsideLibraryAt(cupsBase, address);
}
