// zxprinter starts only with its corrections of PAPPL and libcups in
// effect: with a PAPPL that names another version than the one they were
// checked with (a library preloaded in front of PAPPL gives its server
// header) it refuses to start, and says why.
#include <gtest/gtest.h>

#include <string>

#include "printer-app-fixture.h"

namespace {

TEST(PrinterAppCorrections, StartsWithItsCorrectionsInEffect) {
    PrinterApp app;
    ASSERT_EQ(app.Start(), "");
    EXPECT_EQ(app.Log().find("is not in effect"), std::string::npos) << app.Log();
}

TEST(PrinterAppCorrections, RefusesToStartWithAnotherPapplVersion) {
    PrinterApp app;
    app.serverEnv["LD_PRELOAD"] = ZXTEST_NEWER_PAPPL_PATH;
    // A sanitized program's runtime then comes after the preloaded library.
    app.serverEnv["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    const RunResult result =
        app.Command({"server", "-o", "server-port=" + std::to_string(FreePort()), "-o", "listen-hostname=127.0.0.1",
                     "-o", "tls=off", "-o", "log-file=" + app.Path("snap/zxprinter.log")});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.err,
              "zxprinter: PAPPL 1.4.0 is not the version its corrections were checked with (1.3.1): "
              "_papplJobProcess and 42 other corrections depend on it.\n");
}

}  // namespace
