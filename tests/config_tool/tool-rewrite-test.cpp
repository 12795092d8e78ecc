// The rewrite of the rc file: canonical form, owner and mode kept, and a
// failure at any step leaving the old file whole with nothing left behind.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tool-fixture.h"

namespace {

namespace fs = std::filesystem;

// RunAsNobody passes the same number as text to --reuid and --regid, so the two must change
// together.
constexpr uid_t kNobody = 65534;

// Runs the xy100 tool as the unprivileged user `nobody`.
RunResult RunAsNobody(const std::string& data, const std::vector<std::string>& args) {
    // Changing ids needs root. The supplementary groups are dropped so that none of them grants
    // access, and "--" keeps the tool's own options from being read by setpriv.
    std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                    std::string(ZXPRINTCONF_DIR) + "/zxprintconf_xy100"};
    all.insert(all.end(), args.begin(), args.end());
    RunOptions options;
    options.env["ZXDATADIR"] = data;
    return RunProgram(SETPRIV_PROGRAM, all, options);
}

using ToolRewrite = ToolTest;

TEST_F(ToolRewrite, WritesTheWholeTableInCanonicalForm) {
    // The input mixes what the rewrite has to sort out. PageSize=Bogus matches no item, so the
    // later A5 counts. The CR at the end of the ZXDuplex line keeps DuplexTumble from matching, so
    // that row ends as None. Unknown=1 and the comments disappear.
    WriteFileBytes(RcPath(),
                   "# my settings\n\n[ other ]  # name\n  Copies = 7\nMediaType=Glossy\nUnknown=1\n"
                   "PageSize=Bogus\nPageSize=A5\nLanguage=other\nZXDuplex=DuplexTumble\r\n#end\n");
    RunResult result = Run({"-sb", "ON"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    // The section name stays, the not-allowed Glossy stays, rows not named
    // and unmatched values take the starting values.
    EXPECT_EQ(ReadFileBytes(RcPath()),
              "[other]\nMediaType=Glossy\nPageSize=A5\nInputSlot=AutoSelect\nZXResolution=Fine\nCopies=7\n"
              "Collate=OFF\nZXReverse=OFF\nZXMonoColor=Auto\nZXColorMatching=Auto\nZXGray=OFF\n"
              "ZXEnhanceBlkPrt=OFF\nTonerSaveMode=OFF\nZXImproveOutput=OFF\nBrightness=0\nContrast=0\n"
              "RedKey=0\nGreenKey=0\nBlueKey=0\nSaturation=0\nZXDuplex=None\nZXSkipBlank=ON\n"
              "Language=other\n");

    // A header alone gives the table's starting values: the shipped file.
    WriteFileBytes(RcPath(), "[xy100]\n");
    // "-rcfile" without a setting is enough to cause a rewrite, unlike a run without arguments,
    // which only lists.
    EXPECT_EQ(Run({"-rcfile", RcPath()}).status, 0);
    EXPECT_EQ(ReadFileBytes(RcPath()), ModelFile("zxxy100rc"));
    // The listing would show a leftover backup or a half-made new file.
    EXPECT_EQ(Listing(ModelDir()), "ImagingArea\nPaperDimension\npaperinfo600\nzxxy100func\nzxxy100rc\n");
}

TEST_F(ToolRewrite, KeepsOwnerGroupAndMode) {
    struct Case {
        uid_t uid;
        gid_t gid;
        mode_t mode;
    };
    for (const Case& c : {Case{1234, 5678, 0640}, Case{0, 0, 0600}, Case{kNobody, 0, 0664}}) {
        // std::oct makes a failure show the mode in the octal form used in the table.
        SCOPED_TRACE(testing::Message() << std::oct << c.mode);
        WriteFileBytes(RcPath(), ModelFile("zxxy100rc"));
        // Giving the file to another user needs root, so this test cannot pass as an ordinary
        // user.
        ASSERT_EQ(::chown(RcPath().c_str(), c.uid, c.gid), 0);
        ASSERT_EQ(::chmod(RcPath().c_str(), c.mode), 0);
        RunResult result = Run({"-copies", "12"});
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
        struct stat after {};
        ASSERT_EQ(::stat(RcPath().c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, c.uid);
        EXPECT_EQ(after.st_gid, c.gid);
        // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(ReadFileBytes(RcPath()), ShippedRcWith({"Copies=12"}));
    }
}

TEST_F(ToolRewrite, ReplacesAStaleBackupWithoutFollowingIt) {
    const std::string backup = RcPath() + ".old";
    WriteFileBytes(backup, "stale");
    EXPECT_EQ(Run({"-copies", "2"}).status, 0);
    // symlink_status looks at the name itself, so even a dangling link left behind would be found.
    EXPECT_FALSE(fs::exists(fs::symlink_status(backup)));

    const std::string victim = tmp_ / "victim";
    WriteFileBytes(victim, "keep me");
    // Writing through this link would change the victim file, which is why its contents are
    // compared afterwards.
    ASSERT_EQ(::symlink(victim.c_str(), backup.c_str()), 0);
    RunResult result = Run({"-copies", "3"});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(backup)));
    EXPECT_EQ(ReadFileBytes(victim), "keep me");
    EXPECT_EQ(ReadFileBytes(RcPath()), ShippedRcWith({"Copies=3"}));
}

TEST_F(ToolRewrite, FailedWriteLeavesTheOldFileWhole) {
    const std::string old = "# kept byte for byte\n[xy100]\nCopies=9\n";
    WriteFileBytes(RcPath(), old);
    // The names are taken before the run, so that the same list afterwards proves nothing was
    // added or lost.
    const std::string files = Listing(ModelDir());
    // Under a file-size limit of 0 every write of the new file fails.
    RunOptions options;
    options.env["ZXDATADIR"] = data_;
    RunResult result = RunProgram(PRLIMIT_PROGRAM, {"--fsize=0", "--", ToolLink(), "-md", "Thick"}, options);
    // Writing past the file-size limit raises SIGXFSZ, which kills a process by default. The tool
    // has to survive it to report the error and tidy up.
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.err, "Error: " + RcPath() + " :cannot open file !!\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(ReadFileBytes(RcPath()), old);
    EXPECT_EQ(Listing(ModelDir()), files);
}

TEST_F(ToolRewrite, UnwritableDirectoryIsReportedWithTheBackupName) {
    const std::string shipped = ModelFile("zxxy100rc");
    // The user nobody needs to pass through the temporary directory to reach the data tree.
    ASSERT_EQ(::chmod(tmp_.path().c_str(), 0755), 0);
    // The file itself is made writable for everyone, so only the directory stands in the way.
    ASSERT_EQ(::chmod(RcPath().c_str(), 0666), 0);
    const std::string files = Listing(ModelDir());
    RunResult result = RunAsNobody(data_, {"-md", "Thick"});
    // The backup is the name reported, so that step fails before the rc file is touched.
    EXPECT_EQ(result.err, "Error: " + RcPath() + ".old :cannot open file !!\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(ReadFileBytes(RcPath()), shipped);
    EXPECT_EQ(Listing(ModelDir()), files);
}

TEST_F(ToolRewrite, OwnerThatCannotBeKeptFailsCleanly) {
    // nobody may write the directory and the file, but cannot give a new
    // file root's ownership: the old file stays and nothing is left behind.
    const std::string shipped = ModelFile("zxxy100rc");
    ASSERT_EQ(::chmod(tmp_.path().c_str(), 0755), 0);
    // Owning the directory lets nobody create, rename and remove names in it, so the run gets past
    // the backup step that failed in the test above.
    ASSERT_EQ(::chown(ModelDir().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(RcPath().c_str(), 0666), 0);
    const std::string files = Listing(ModelDir());
    RunResult result = RunAsNobody(data_, {"-md", "Thick"});
    EXPECT_EQ(result.err, "Error: " + RcPath() + " :cannot open file !!\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(ReadFileBytes(RcPath()), shipped);
    EXPECT_EQ(Listing(ModelDir()), files);

    // Their own file in that directory they may rewrite.
    ASSERT_EQ(::chown(RcPath().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(RcPath().c_str(), 0644), 0);
    result = RunAsNobody(data_, {"-md", "Thick"});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(ReadFileBytes(RcPath()), ShippedRcWith({"MediaType=Thick"}));
    EXPECT_EQ(Listing(ModelDir()), files);
}

TEST_F(ToolRewrite, OnlyARegularFileIsReplaced) {
    const std::string dir = tmp_ / "rcdir";
    fs::create_directory(dir);
    RunResult result = Run({"-rcfile", dir, "-md", "Thick"});
    EXPECT_EQ(result.err, "Error: " + dir + " :cannot open file !!\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(fs::is_directory(dir));
    // No "rcdir.old" may appear: the directory is neither replaced nor renamed.
    EXPECT_EQ(Listing(tmp_.path()), "data\nrcdir\n");
}

TEST_F(ToolRewrite, LongTextsAndPathsAreNeverCut) {
    // An error text far beyond 1024 characters.
    const std::string value(2000, 'v');
    RunResult result = Run({"-md", value});
    EXPECT_EQ(result.err, "Error: -md " + value + " :invalid option !!\n");
    EXPECT_EQ(result.status, 2);

    // A usable rc path of more than 1024 characters.
    std::string dir = tmp_.path();
    // Each name has 240 characters, below the usual limit of 255 for one name. Five of them with
    // their slashes add 1205, which passes 1024 but stays below Linux's path limit of 4096.
    for (int i = 0; i < 5; ++i) dir += "/" + std::string(240, static_cast<char>('a' + i));
    const std::string rc = dir + "/rc";
    ASSERT_GT(rc.size(), 1024u);
    // None of these directories exists yet, so WriteFileBytes has to create them.
    WriteFileBytes(rc, "[xy100]\n");
    result = Run({"-rcfile", rc, "-copies", "6"});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(ReadFileBytes(rc), ShippedRcWith({"Copies=6"}));
    EXPECT_EQ(Listing(dir), "rc\n");

    // A path the system refuses is reported whole.
    const std::string tooLong = tmp_.path() + "/" + std::string(5000, 'x');
    result = Run({"-rcfile", tooLong, "-copies", "6"});
    EXPECT_EQ(result.err, "Error: " + tooLong + " :cannot open file !!\n");
    EXPECT_EQ(result.status, 1);
}

}  // namespace
