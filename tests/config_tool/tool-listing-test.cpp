// Start-up of the tool: model from the program name, the files it loads,
// the usage listing and the argument count.
#include <unistd.h>

#include <string>

#include "tool-fixture.h"

namespace {

// Replaces every `from` in `text` by `to`.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
    // again and the loop ends.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

void ExpectRun(const RunResult& result, const std::string& out, const std::string& err, int status) {
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(result.status, status);
    // A child killed by a signal is told apart from one that exits by itself.
    EXPECT_EQ(result.signal, 0);
}

using ToolStart = ToolTest;

TEST_F(ToolStart, ListsEveryOptionAndItem) {
    std::string expected = TestDataFile("usage-xy100.txt");
    // The data directory and the program path differ between runs and build trees, so the stored
    // listing holds placeholders for both.
    expected = ReplaceAll(expected, "@DATADIR@", data_);
    expected = ReplaceAll(expected, "@PROGRAM@", ToolLink());
    ExpectRun(Run({}), expected, "", 0);
    // Listing the options must not rewrite the rc file, not even into the same settings.
    EXPECT_EQ(ReadFileBytes(RcPath()), ModelFile("zxxy100rc"));
}

TEST_F(ToolStart, ListingThatCannotBeWrittenIsReported) {
    RunOptions options;
    options.env["ZXDATADIR"] = data_;
    // With "sh -c" the argument after the script becomes $0, so exec starts the tool under its
    // link name and the model is still found. The exec also makes the exit status the tool's own.
    // Writes to /dev/full fail with "No space left on device".
    RunResult result = RunProgram("/bin/sh", {"-c", "exec \"$0\" >/dev/full", ToolLink()}, options);
    EXPECT_EQ(result.err, "Error: cannot write the usage listing: No space left on device !!\n");
    EXPECT_EQ(result.status, 1);
}

TEST_F(ToolStart, ListingNamesTheRcFilesSection) {
    WriteFileBytes(RcPath(), "[other]\n");
    RunResult result = Run({});
    EXPECT_EQ(result.status, 0);
    // The section name replaces the model name in the printed paths, although both files were read
    // from the xy100 directory and no directory "other" exists.
    std::string head = "function list : " + data_ + "/other/bin/inf/zxotherfunc\nresource file : " + data_ +
                       "/other/bin/inf/zxotherrc\n\nUsage on other:\n" + ToolLink() + " <[option";
    EXPECT_EQ(result.out.substr(0, head.size()), head);

    // Without a header the model name stays.
    WriteFileBytes(RcPath(), "# nothing\n\n");
    result = Run({});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("\nUsage on xy100:\n"), std::string::npos);
}

TEST_F(ToolStart, ModelComesFromTheProgramName) {
    struct Case {
        std::string argv0;
        std::vector<std::string> args;
        std::string out;
        std::string err;
        int status;
    };
    // A model name of 31 characters is the longest accepted; the case with one more ends with
    // status 8 before a file is opened.
    const std::string name31(31, 'm');
    // The model is all that follows the first "zxprintconf_" in the whole argv0, slashes included:
    // "/opt/zxprintconf_ab/tool" gives "ab/tool", and "zxprintconf_yzxprintconf_q" gives
    // "yzxprintconf_q". "No printer!" goes to stdout, unlike the other messages.
    const std::vector<Case> cases = {
        {"foo", {"-md", "Plain"}, "No printer!\n", "", 1},
        {"/usr/bin/zxprintconf", {}, "No printer!\n", "", 1},
        {"zxprintconf_", {}, "", "Error: " + data_ + "//bin/inf/zxfunc :cannot open file !!\n", 1},
        {"zxprintconf_" + name31, {},
         "", "Error: " + ModelDir(name31) + "/zx" + name31 + "func :cannot open file !!\n", 1},
        {"zxprintconf_" + name31 + "x", {"-md", "Plain"},
         "", "Error: " + name31 + "x: this model is not supported !!\n", 8},
        {"/opt/zxprintconf_ab/tool", {},
         "", "Error: " + data_ + "/ab/tool/bin/inf/zxab/toolfunc :cannot open file !!\n", 1},
        {"zxprintconf_yzxprintconf_q", {},
         "", "Error: " + data_ + "/yzxprintconf_q/bin/inf/zxyzxprintconf_qfunc :cannot open file !!\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv0);
        RunOptions options;
        // The same program runs each time and only the name it is given changes, so no links have
        // to be made.
        options.argv0 = c.argv0;
        ExpectRun(Run(c.args, options, ToolProgram()), c.out, c.err, c.status);
    }

    // A directory part is no obstacle.
    RunOptions options;
    options.argv0 = "/usr/bin/zxprintconf_xy100";
    RunResult result = Run({}, options, ToolProgram());
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("\n/usr/bin/zxprintconf_xy100 <[option command] [setting]>...\n"),
              std::string::npos);
}

TEST_F(ToolStart, ALinkNamedForAnotherModelServesThatModel) {
    WriteFileBytes(ModelDir("zz7") + "/zxzz7func", "[SelectionItem]\nMediaType={Label}\n");
    WriteFileBytes(ModelDir("zz7") + "/zxzz7rc", "[zz7]\n");
    std::string link = tmp_ / "zxprintconf_zz7";
    ASSERT_EQ(::symlink(ToolProgram().c_str(), link.c_str()), 0);

    // Plain is a known item, but this model's function list allows only Label, hence status 11 and
    // not 2.
    ExpectRun(Run({"-md", "Plain"}, {}, link), "", "Error: -md Plain :prohibited item is selected !!\n", 11);
    ExpectRun(Run({"-md", "Label"}, {}, link), "", "", 0);
    // The rc file held only its header, so the other rows take the starting values. These equal
    // the shipped xy100 file apart from the section name.
    EXPECT_EQ(ReadFileBytes(ModelDir("zz7") + "/zxzz7rc"),
              ReplaceAll(ShippedRcWith({"MediaType=Label"}), "[xy100]", "[zz7]"));
}

TEST_F(ToolStart, FilesLoadBeforeTheArgumentsAreLookedAt) {
    const std::string funcPath = ModelDir() + "/zxxy100func";
    const std::string rcMissing = "Error: " + RcPath() + " :cannot open file !!\n";

    // The rc file is read even for a listing or a bad command line.
    WriteFileBytes(RcPath(), "Copies=2\n[xy100]\n");
    // A setting ahead of the first header is refused with status 5, even though a header follows.
    ExpectRun(Run({}), "", "Error: invalid printer name at rc-file !!\n", 5);
    ExpectRun(Run({"-md"}), "", "Error: invalid printer name at rc-file !!\n", 5);
    ASSERT_EQ(::unlink(RcPath().c_str()), 0);
    ExpectRun(Run({}), "", rcMissing, 1);
    // Three arguments would be an invalid option by their count, but the missing rc file is
    // reported first.
    ExpectRun(Run({"-md", "Plain", "-copies"}), "", rcMissing, 1);

    // The function-list file comes first of all.
    ASSERT_EQ(::unlink(funcPath.c_str()), 0);
    // Both files are gone by now, so the message shows which one is opened first.
    ExpectRun(Run({}), "", "Error: " + funcPath + " :cannot open file !!\n", 1);
    ExpectRun(Run({"-md"}), "", "Error: " + funcPath + " :cannot open file !!\n", 1);
}

TEST_F(ToolStart, OddArgumentCountsAreRefusedAfterLoading) {
    const std::string shipped = ModelFile("zxxy100rc");
    ExpectRun(Run({"-md"}), "", "Error: invalid option !!\n", 2);
    // The dangling "-rcfile" is not examined: the default rc file is used.
    ExpectRun(Run({"-md", "Plain", "-rcfile"}), "", "Error: invalid option !!\n", 2);
    // A complete "-rcfile" pair chooses the rc file even then.
    std::string missing = tmp_ / "missing";
    // The path in the message proves that the pair was used before the odd count was refused.
    ExpectRun(Run({"-rcfile", missing, "-md"}), "", "Error: " + missing + " :cannot open file !!\n", 1);
    EXPECT_EQ(ReadFileBytes(RcPath()), shipped);
}

TEST_F(ToolStart, AnEmptyDataRootMeansTheCompiledInOne) {
    RunOptions options;
    // An empty value is not the same as an unset variable; both the listing and the error below
    // show which root was taken.
    options.env["ZXDATADIR"] = "";
    RunResult result = RunProgram(ToolLink(), {}, options);
    std::string funcPath = std::string(ZX_DATA_ROOT) + "/xy100/bin/inf/zxxy100func";
    // Whether or not the model is installed on this machine, the path is the
    // compiled-in one.
    if (result.status == 0) {
        EXPECT_EQ(result.out.substr(0, result.out.find('\n')), "function list : " + funcPath);
    } else {
        EXPECT_EQ(result.err, "Error: " + funcPath + " :cannot open file !!\n");
        EXPECT_EQ(result.status, 1);
    }
}

}  // namespace
