// Preloaded into zxprinter by the tests: PAPPL's server header as a PAPPL
// other than the one the program's corrections were checked with names
// itself there.
extern "C" const char* papplSystemGetServerHeader(void*) {
    return "ZX Printer Application/1.0.0 PAPPL/1.4.0 CUPS IPP/2.0";
}
