// A library that calls its own function through its relocation slot, as
// libraries are linked by default: the test program's definition of
// zxtest_plain_inner comes first and is the one called.
extern "C" int zxtest_plain_inner() { return 1; }

extern "C" int zxtest_plain_outer() { return zxtest_plain_inner(); }
