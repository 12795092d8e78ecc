// A program that leaks a block of its own on purpose: the test beside it
// checks that LeakSanitizer, with the built-in suppressions, still reports
// this project's leaks (nothing of ours is suppressed).
#include <cstdio>
#include <cstring>

namespace {

// Keeps the compiler from dropping the allocation.
char* volatile leaked;

}  // namespace

// Allocates a block and loses the only pointer to it.
__attribute__((noinline)) void ZxLeakProbeAllocation() {
    leaked = new char[64];
    std::memset(leaked, 'z', 64);
    leaked = nullptr;
}

int main() {
    ZxLeakProbeAllocation();
    std::puts("leaked 64 bytes");
    return 0;
}
