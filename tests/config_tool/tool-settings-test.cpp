// Applying option/value pairs: every check with its message and status, and
// the "-rcfile" pairs.
#include <string>
#include <vector>

#include "tool-fixture.h"

namespace {

// `args` needs at least two entries, since the trace message reads the first two. `changes` is
// used only when status is 0.
struct SettingCase {
    std::vector<std::string> args;
    std::string err;                    // empty: success
    int status;
    std::vector<std::string> changes;   // rc lines after a success
};

// The refused and accepted numbers mark the limits: copies run from 1 to 999, and -21 is just
// below the lowest brightness. 4294967297 is 2^32 + 1, which would become 1 if it were cut to 32
// bits, so it must be refused and not wrap into the range. Leading digits count, so "5x" is taken
// as 5. When an option is repeated the last value stays, as with Letter and then Legal.
const std::vector<SettingCase> kSettings = {
    // Refused pairs: message, status, and the rc file untouched.
    {{"-md", "Foo"}, "Error: -md Foo :invalid option !!\n", 2, {}},
    {{"-MD", "Plain"}, "Error: -MD Plain :invalid option !!\n", 2, {}},
    {{"-lang", "us"}, "Error: -lang us :invalid option !!\n", 2, {}},
    {{"Copies", "3"}, "Error: Copies 3 :invalid option !!\n", 2, {}},
    {{"-md", "Plain Paper"}, "Error: -md Plain Paper :invalid option !!\n", 2, {}},
    {{"-md", "Glossy"}, "Error: -md Glossy :prohibited item is selected !!\n", 11, {}},
    {{"-pt", "EnvYou4"}, "Error: -pt EnvYou4 :prohibited item is selected !!\n", 11, {}},
    {{"-inslot", "Tray3"}, "Error: -inslot Tray3 :prohibited item is selected !!\n", 11, {}},
    {{"-copies", "1000"}, "Error: -copies 1000 :out of setting range !!\n", 12, {}},
    {{"-copies", "0"}, "Error: -copies 0 :out of setting range !!\n", 12, {}},
    {{"-copies", "abc"}, "Error: -copies abc :out of setting range !!\n", 12, {}},
    {{"-copies", "4294967297"}, "Error: -copies 4294967297 :out of setting range !!\n", 12, {}},
    {{"-brit", "-21"}, "Error: -brit -21 :out of setting range !!\n", 12, {}},
    // The first failing pair ends the run; pairs before it never reach the file.
    {{"-md", "Thick", "-copies", "5000"}, "Error: -copies 5000 :out of setting range !!\n", 12, {}},
    {{"-md", "Thick", "-md", "Glossy", "-copies", "0"},
     "Error: -md Glossy :prohibited item is selected !!\n", 11, {}},
    // Accepted pairs.
    {{"-md", "Thick"}, "", 0, {"MediaType=Thick"}},
    {{"-copies", "999", "-brit", "-20", "-satu", "20"}, "", 0,
     {"Copies=999", "Brightness=-20", "Saturation=20"}},
    {{"-copies", "5x"}, "", 0, {"Copies=5"}},
    {{"-sb", "ON"}, "", 0, {"ZXSkipBlank=ON"}},
    {{"-pt", "Letter", "-pt", "Legal"}, "", 0, {"PageSize=Legal"}},
    {{"-inslot", "MPTray", "-reso", "Normal", "-collate", "ON", "-rev", "ON", "-corm", "Mono", "-cm",
      "Vivid", "-gray", "ON", "-bp", "ON", "-ts", "ON", "-improve", "ZXFixIntensity", "-cont", "3",
      "-red", "-1", "-green", "2", "-blue", "-3", "-duplex", "DuplexNoTumble"},
     "",
     0,
     {"InputSlot=MPTray", "ZXResolution=Normal", "Collate=ON", "ZXReverse=ON", "ZXMonoColor=Mono",
      "ZXColorMatching=Vivid", "ZXGray=ON", "ZXEnhanceBlkPrt=ON", "TonerSaveMode=ON",
      "ZXImproveOutput=ZXFixIntensity", "Contrast=3", "RedKey=-1", "GreenKey=2", "BlueKey=-3",
      "ZXDuplex=DuplexNoTumble"}},
};

using ToolSettings = ToolTest;

TEST_F(ToolSettings, EachPairIsCheckedAgainstTheFunctionList) {
    const std::string shipped = ModelFile("zxxy100rc");
    const std::string files = Listing(ModelDir());
    for (const SettingCase& c : kSettings) {
        SCOPED_TRACE(testing::Message() << c.args[0] << " " << c.args[1] << " (" << c.args.size() << " args)");
        // The shipped file is put back for each case, or the changes of an accepted case would
        // show in the next.
        WriteFileBytes(RcPath(), shipped);
        RunResult result = Run(c.args);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(ReadFileBytes(RcPath()), c.status == 0 ? ShippedRcWith(c.changes) : shipped);
        // Neither a success nor a refusal may leave a backup or a new file behind.
        EXPECT_EQ(Listing(ModelDir()), files);
    }
}

TEST_F(ToolSettings, RcFileOptionChoosesTheFileToRewrite) {
    const std::string shipped = ModelFile("zxxy100rc");
    const std::string a = tmp_ / "a";
    const std::string b = tmp_ / "b";
    // The comment and the spaces around '=' do not survive a rewrite, so a file still equal to
    // this text was not written at all.
    const std::string messy = "# mine\n[xy100]\nCopies = 4\n";

    // Alone: the file is normalised with its values kept.
    WriteFileBytes(a, messy);
    RunResult result = Run({"-rcfile", a});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(ReadFileBytes(a), ShippedRcWith({"Copies=4"}));

    // Before, after and between settings.
    const std::vector<std::vector<std::string>> orders = {
        {"-rcfile", a, "-md", "Thick"}, {"-md", "Thick", "-rcfile", a}};
    // Copies=4 comes from the chosen file even when "-rcfile" is the last pair, so the file is
    // loaded before the settings are applied.
    for (const auto& args : orders) {
        WriteFileBytes(a, messy);
        EXPECT_EQ(Run(args).status, 0);
        EXPECT_EQ(ReadFileBytes(a), ShippedRcWith({"MediaType=Thick", "Copies=4"}));
    }
    WriteFileBytes(a, messy);
    EXPECT_EQ(Run({"-md", "Thick", "-rcfile", a, "-copies", "2"}).status, 0);
    // The command line's 2 replaces the 4 read from the file.
    EXPECT_EQ(ReadFileBytes(a), ShippedRcWith({"MediaType=Thick", "Copies=2"}));

    // A relative path is taken from the working directory.
    WriteFileBytes(a, messy);
    RunOptions options;
    options.cwd = tmp_.path();
    EXPECT_EQ(Run({"-rcfile", "a", "-sb", "ON"}, options).status, 0);
    EXPECT_EQ(ReadFileBytes(a), ShippedRcWith({"Copies=4", "ZXSkipBlank=ON"}));

    // A "-rcfile" pair right after another is applied as a setting.
    WriteFileBytes(a, messy);
    // Copies=x would be changed by a rewrite, so the comparison below shows that this file was
    // left alone.
    WriteFileBytes(b, "[xy100]\nCopies=x\n");
    // The first pair chooses the file. The second reaches the settings check, where no such option
    // exists, so the run fails before either file is written.
    result = Run({"-rcfile", a, "-rcfile", b});
    EXPECT_EQ(result.err, "Error: -rcfile " + b + " :invalid option !!\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(ReadFileBytes(a), messy);
    EXPECT_EQ(ReadFileBytes(b), "[xy100]\nCopies=x\n");

    // The model's own rc file was never touched, and no backup is left.
    EXPECT_EQ(ReadFileBytes(RcPath()), shipped);
    // A leftover "a.old" or "b.old" would show in this listing.
    EXPECT_EQ(Listing(tmp_.path()), "a\nb\ndata\n");
}

TEST_F(ToolSettings, FunctionListWithCrLfLineEndsAllowsNothing) {
    std::string func = ModelFile("zxxy100func");
    std::string crlf;
    // Each LF becomes CR LF and the other characters stay, so only the line ends differ from the
    // shipped list. With the CR the section header no longer matches and its entries are passed
    // over.
    for (char c : func) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    WriteFileBytes(ModelDir() + "/zxxy100func", crlf);
    RunResult result = Run({"-md", "Plain"});
    EXPECT_EQ(result.err, "Error: -md Plain :prohibited item is selected !!\n");
    EXPECT_EQ(result.status, 11);
    // Without a range, numbers are held to 0..0.
    EXPECT_EQ(Run({"-copies", "2"}).status, 12);
    // The shipped list refuses 0 copies. Here the range is still 0~0, so 0 is the one number that
    // passes.
    EXPECT_EQ(Run({"-copies", "0"}).status, 0);
    EXPECT_EQ(ReadFileBytes(RcPath()), ShippedRcWith({"Copies=0"}));
}

}  // namespace
