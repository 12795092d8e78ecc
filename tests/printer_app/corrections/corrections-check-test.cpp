// The start check of the program's corrections against two small libraries
// the test build makes, each calling a function of its own that this
// program defines too: one linked as libraries are by default, one with
// -Bsymbolic-functions. And the versions the check accepts.
#include <gtest/gtest.h>

#include <string>

#include "corrections/corrections.h"
#include "corrections/library-relocations.h"
#include "corrections/start-check.h"

// Each outer function returns what its inner function returns, so the result tells which
// definition the library's call reached. C linkage keeps the names unmangled, and the rows below
// look them up by those exact strings.
extern "C" int zxtest_plain_outer();
extern "C" int zxtest_symbolic_outer();

// The program's own definitions, which the libraries' calls should reach.
extern "C" int zxtest_plain_inner() { return 2; }
// It returns 2 so that it can be told from the library's own, which returns 1. Both definitions
// stay outside the unnamed namespace, because there they would have internal linkage and no
// library's call could reach them.
extern "C" int zxtest_symbolic_inner() { return 2; }

namespace {

using corrections::CheckInEffect;
using corrections::Correction;
using corrections::CorrectionFault;

// The fields run: the function, the library that defines it, the library that calls it, then the
// fault, which the check quotes after "it corrects:". The tests below make failing rows by
// changing one of the first three.
constexpr Correction kPlainRow{"zxtest_plain_inner", "libzxtestplain", "libzxtestplain", "the plain test fault",
                               "the test", "open", "never"};
constexpr Correction kSymbolicRow{"zxtest_symbolic_inner", "libzxtestsymbolic", "libzxtestsymbolic",
                                  "the symbolic test fault", "the test", "open", "never"};

// Turning "no fault" into "(none)" lets a pass be compared as a string too, and an unexpected
// fault then prints its whole message.
std::string MessageOf(const std::optional<CorrectionFault>& fault) { return fault ? fault->message : "(none)"; }

TEST(CorrectionsCheck, TheLibrariesCallWhatTheirLinkingSays) {
    // The call goes through a relocation slot, which the dynamic linker fills with the first
    // definition it finds, the program's: 2.
    EXPECT_EQ(zxtest_plain_outer(), 2) << "the plain library should call the program's definition";
    // The call was bound when the library was linked, so the program's definition is passed over:
    // 1. The tests of CheckInEffect rest on this difference.
    EXPECT_EQ(zxtest_symbolic_outer(), 1) << "the symbolic library should call its own definition";
}

TEST(CorrectionsCheck, ReadsTheRelocationSlotsOfALibrary) {
    const corrections::LibraryRelocations plain = corrections::ReadRelocations("libzxtestplain");
    ASSERT_EQ(plain.status, corrections::RelocationStatus::Read) << plain.detail;
    EXPECT_NE(plain.file.find("libzxtestplain.so"), std::string::npos) << plain.file;
    // The slot's presence is the evidence that a call can be redirected to the program.
    EXPECT_TRUE(plain.Names("zxtest_plain_inner"));
    const corrections::LibraryRelocations symbolic = corrections::ReadRelocations("libzxtestsymbolic");
    ASSERT_EQ(symbolic.status, corrections::RelocationStatus::Read) << symbolic.detail;
    // A call bound at link time leaves no relocation with the function's name, even though the
    // library itself was read without error.
    EXPECT_FALSE(symbolic.Names("zxtest_symbolic_inner"));
    // The C library's own slots are read too (the check reads libpappl's).
    const corrections::LibraryRelocations libc = corrections::ReadRelocations("libc");
    EXPECT_EQ(libc.status, corrections::RelocationStatus::Read) << libc.detail;
    // An empty list with the status Read would make every function look as if it were called
    // directly.
    EXPECT_FALSE(libc.symbols.empty());
}

TEST(CorrectionsCheck, PassesForALibraryThatCallsThroughItsSlots) {
    const Correction rows[] = {kPlainRow};
    EXPECT_EQ(MessageOf(CheckInEffect(rows)), "(none)");
}

TEST(CorrectionsCheck, NamesTheFunctionALibraryLinkedSymbolicallyCallsDirectly) {
    // The sound row comes first, so the check has to go on past it to report the second.
    const Correction rows[] = {kPlainRow, kSymbolicRow};
    const std::string message = MessageOf(CheckInEffect(rows));
    // rfind with position 0 matches only at the start of the message. The library's path follows
    // in the brackets and depends on where the build put it, so the text before and after it is
    // tested separately.
    EXPECT_EQ(message.rfind("the correction zxtest_symbolic_inner is not in effect: libzxtestsymbolic (", 0), 0u)
        << message;
    EXPECT_NE(message.find(") has no relocation for zxtest_symbolic_inner: it calls its own directly (linked with "
                           "-Bsymbolic-functions?) (it corrects: the symbolic test fault)"),
              std::string::npos)
        << message;
}

TEST(CorrectionsCheck, NamesAFunctionTheProgramDoesNotDefine) {
    // This row names the outer function, which only the library defines, so looking it up leads to
    // the library and not to this program.
    constexpr Correction row{"zxtest_plain_outer", "libzxtestplain", "libzxtestplain", "a fault", "", "", ""};
    const Correction rows[] = {row};
    const std::string message = MessageOf(CheckInEffect(rows));
    EXPECT_EQ(message.rfind("the correction zxtest_plain_outer is not in effect: zxtest_plain_outer resolves to ", 0),
              0u)
        << message;
    EXPECT_NE(message.find("libzxtestplain.so, not to the program's own definition (it corrects: a fault)"),
              std::string::npos)
        << message;
}

TEST(CorrectionsCheck, NamesALibraryThatIsNotTheOneDefiningTheFunction) {
    // The program does define this function, but the next definition behind its own is in
    // libzxtestplain, while the row says libzxtestsymbolic.
    constexpr Correction row{"zxtest_plain_inner", "libzxtestsymbolic", "libzxtestplain", "a fault", "", "", ""};
    const Correction rows[] = {row};
    const std::string message = MessageOf(CheckInEffect(rows));
    EXPECT_EQ(message.rfind("the correction zxtest_plain_inner is not in effect: its calls pass on to ", 0), 0u)
        << message;
    EXPECT_NE(message.find("libzxtestplain.so, not to libzxtestsymbolic (it corrects: a fault)"), std::string::npos)
        << message;
}

TEST(CorrectionsCheck, NamesACallerThatIsNotLoaded) {
    // The first two fields are right and only the caller is absent. The answer is "cannot be
    // checked", not "not in effect", and with no path in it the message can be compared whole.
    constexpr Correction row{"zxtest_plain_inner", "libzxtestplain", "libzxtestabsent", "a fault", "", "", ""};
    const Correction rows[] = {row};
    EXPECT_EQ(MessageOf(CheckInEffect(rows)),
              "the correction zxtest_plain_inner cannot be checked: libzxtestabsent: it is not loaded");
}

TEST(CorrectionsCheck, ReadsTheVersionsOfServerHeadersAndUserAgents) {
    using corrections::ProductVersion;
    // The product is found in mid-header, after a name that itself contains spaces and a version.
    EXPECT_EQ(ProductVersion("ZX Printer Application/1.0.0 PAPPL/1.3.1 CUPS IPP/2.0", "PAPPL"), "1.3.1");
    EXPECT_EQ(ProductVersion("PAPPL/1.3.1", "PAPPL"), "1.3.1");
    EXPECT_EQ(ProductVersion("CUPS/2.4.10 (Linux 6.12; x86_64) IPP/2.0", "CUPS"), "2.4.10");
    // The name has to match a whole product: the end of NOTPAPPL does not count, and the search
    // goes on to the real entry, 1.4.0.
    EXPECT_EQ(ProductVersion("NOTPAPPL/1.3.1 PAPPL/1.4.0", "PAPPL"), "1.4.0");
    EXPECT_EQ(ProductVersion("ZX Printer Application/1.0.0 CUPS IPP/2.0", "PAPPL"), "");
    // A version with a suffix gives no version at all, not a shortened 1.3.1, which would pass for
    // the one checked.
    EXPECT_EQ(ProductVersion("PAPPL/1.3.1b2", "PAPPL"), "");
    EXPECT_EQ(ProductVersion("", "CUPS"), "");
}

TEST(CorrectionsCheck, RefusesAVersionOfPapplItWasNotCheckedWith) {
    // The libcups agent is an accepted one, so the fault can only come from PAPPL's version. The
    // expected text contains the number of dependent corrections and has to follow when that
    // number changes.
    EXPECT_EQ(MessageOf(corrections::CheckCorrections("ZX Printer Application/1.0.0 PAPPL/1.4.0 CUPS IPP/2.0",
                                                      "CUPS/2.4.2 (Linux 6.1; x86_64) IPP/2.0")),
              "PAPPL 1.4.0 is not the version its corrections were checked with (1.3.1): _papplJobProcess and 42 "
              "other corrections depend on it");
    // An empty header is refused like a wrong version, with a message of its own.
    EXPECT_EQ(MessageOf(corrections::CheckCorrections("", "CUPS/2.4.2 (Linux 6.1; x86_64) IPP/2.0")),
              "the PAPPL version is unknown (no \"PAPPL/\" version where the library names itself): "
              "_papplJobProcess and 42 other corrections depend on it");
}

TEST(CorrectionsCheck, RefusesAVersionOfLibcupsItWasNotCheckedWith) {
    // PAPPL's version is accepted here, so the check gets as far as libcups.
    EXPECT_EQ(MessageOf(corrections::CheckCorrections("PAPPL/1.3.1", "CUPS/2.5.0 (Linux 6.1; x86_64) IPP/2.0")),
              "libcups 2.5.0 is not the version its corrections were checked with (2.4.2 or 2.4.10): ippNewResponse "
              "and 16 other corrections depend on it");
}

TEST(CorrectionsCheck, TakesTheVersionsItWasCheckedWith) {
    // This test program defines none of the corrected functions: past the
    // versions, the check stops at the first row.
    for (const char* agent : {"CUPS/2.4.2 (Linux 6.1; x86_64) IPP/2.0", "CUPS/2.4.10 (Linux 6.12; x86_64) IPP/2.0"}) {
        // The fault about the first row shows that both versions were accepted. Only the start is
        // compared, as the place the name resolves to differs between machines.
        EXPECT_EQ(MessageOf(corrections::CheckCorrections("PAPPL/1.3.1", agent))
                      .rfind("the correction _papplJobProcess is not in effect: _papplJobProcess resolves to ", 0),
                  0u)
            << agent;
    }
}

}  // namespace
