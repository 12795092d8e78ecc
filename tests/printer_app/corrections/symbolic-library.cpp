// A library linked with -Bsymbolic-functions: its call of its own function
// is bound at link time, and the test program's definition of
// zxtest_symbolic_inner is passed by.
extern "C" int zxtest_symbolic_inner() { return 1; }

extern "C" int zxtest_symbolic_outer() { return zxtest_symbolic_inner(); }
