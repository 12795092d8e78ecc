// The spool is bounded: a document larger than -o max-document-mib is
// refused as it is sent, with client-error-request-entity-too-large, and
// leaves nothing in the spool; one within it prints. A raster document's
// pages are bounded as a PDF's are (-o max-pdf-pages). Held jobs are
// bounded per user and in all (-o max-held-jobs-per-user, -o max-held-jobs).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "cups-test-support.h"
#include "printer-app-fixture.h"
#include "test-documents.h"

namespace {

// A Print-Job of `file` expecting `status`, the job's id displayed.
std::string PrintJobExpecting(const std::string& file, const std::string& status) {
    return IppRequest("Big", "Print-Job",
                      " ATTR name job-name \"Big\"\n ATTR mimeMediaType document-format application/pdf\n"
                      " FILE " + file + "\n STATUS " + status + "\n DISPLAY job-id\n DISPLAY job-state");
}

TEST(PrinterAppSpool, ADocumentOverTheSizeLimitIsRefusedAndLeavesNothing) {
    if (GhostscriptPath().empty() || FindTool("ipptool").empty()) GTEST_SKIP() << "Ghostscript or ipptool is missing";
    TempDir work;
    // Just over 1 MiB: a PDF's start, then filler.
    WriteFileBytes(work / "big.pdf", "%PDF-1.4\n%" + std::string((1 << 20) + 4096, 'x') + "\n%%EOF\n");
    PrinterApp app;
    app.serverOptions = {"max-document-mib=1"};
    ASSERT_EQ(app.Start(), "");
    ASSERT_EQ(app.AddPrinter("xy"), "");
    // Sent with its length announced, and in chunks of unknown length.
    for (const char* sending : {"-L", "-C"}) {
        RunResult refused = app.Ipptool(app.PrinterUri("xy"),
                                        PrintJobExpecting(work / "big.pdf", "client-error-request-entity-too-large"),
                                        {sending});
        EXPECT_EQ(refused.status, 0) << sending << "\n" << refused.out << refused.err << app.Log();
        EXPECT_EQ(app.LeftoverFiles(), std::vector<std::string>{}) << sending;
    }
    for (const std::string& output : app.Outputs("xy")) EXPECT_EQ(ReadFileBytes(output), "");
    // A document within the limit prints.
    JobEnd end = app.Print("xy", MakeTestPdf(work.path(), "small.pdf", 1), "application/pdf", {}, "Small");
    EXPECT_EQ(end.state, "completed") << end.log << app.Log();
}

TEST(PrinterAppSpool, ARasterDocumentOverThePageLimitIsADocumentError) {
    if (GhostscriptPath().empty() || FindTool("ipptool").empty()) GTEST_SKIP() << "Ghostscript or ipptool is missing";
    TempDir work;
    // Three small pages; the limit is two.
    const std::string ppm = RenderPpm(MakeTestPdf(work.path(), "three.pdf", 3), work / "three.ppm", 72, 200, 280);
    const std::string pwg = MakePwg(ppm, work / "three.pwg", "sgray-8", 72);
    PrinterApp app;
    app.serverOptions = {"max-pdf-pages=2"};
    ASSERT_EQ(app.Start(), "");
    ASSERT_EQ(app.AddPrinter("xy"), "");
    (void)app.Print("xy", pwg, "image/pwg-raster", {}, "Many");
    JobEnd end;
    ASSERT_TRUE(WaitUntil([&] {
        end = app.JobStatus("xy", 1);
        return end.state == "aborted" || end.state == "completed" || end.state == "canceled";
    })) << end.log;
    EXPECT_EQ(end.state, "aborted") << end.log << app.Log();
    EXPECT_EQ(end.reasons, "document-format-error") << end.log;
    EXPECT_EQ(end.message, "The document has more than 2 pages; this printer takes at most 2 a job") << end.log;
    EXPECT_EQ(app.LeftoverFiles(), std::vector<std::string>{});
}

TEST(PrinterAppSpool, HeldJobsOverTheQuotaAreRefused) {
    if (FindTool("ipptool").empty()) GTEST_SKIP() << "ipptool is missing";
    TempDir work;
    const std::string pdf = MakeTestPdf(work.path(), "held.pdf", 1);
    PrinterApp app;
    app.serverOptions = {"max-held-jobs-per-user=2", "max-held-jobs=3"};
    ASSERT_EQ(app.Start(), "");
    ASSERT_EQ(app.AddPrinter("xy"), "");
    // An IPP request of `user`, expecting `status`.
    const auto request = [&](const std::string& user, const std::string& operation, const std::string& body,
                             const std::string& status) {
        std::string test = IppRequest("Held", operation, body + "\n STATUS " + status);
        constexpr std::string_view kErin = "requesting-user-name erin";
        test.replace(test.find(kErin), kErin.size(), "requesting-user-name " + user);
        RunResult result = app.Ipptool(app.PrinterUri("xy"), test);
        EXPECT_EQ(result.status, 0) << user << " " << operation << " " << status << "\n" << result.out << result.err;
    };
    const auto hold = [&](const std::string& user, const std::string& status) {
        request(user, "Print-Job",
                " ATTR name job-name \"Held\"\n ATTR mimeMediaType document-format application/pdf\n"
                " GROUP job-attributes-tag\n ATTR keyword job-hold-until indefinite\n FILE " + pdf,
                status);
    };
    struct Step {
        const char* user;
        const char* status;
    };
    // Two of erin's are held, her third refused; the server's third is
    // frank's, his second refused.
    constexpr Step kSteps[] = {{"erin", "successful-ok"},         {"erin", "successful-ok"},
                               {"erin", "client-error-not-possible"}, {"frank", "successful-ok"},
                               {"frank", "client-error-not-possible"}};
    for (const Step& step : kSteps) hold(step.user, step.status);
    // The held jobs are the three taken, held.
    for (int id = 1; id <= 3; ++id) EXPECT_EQ(app.JobStatus("xy", id).state, "pending-held") << id;
    EXPECT_EQ(app.JobStatus("xy", 4).state, "") << "a refused job was made";
    // Their owners cancel them (a server with held jobs is slow to stop).
    for (auto [id, user] : {std::pair{1, "erin"}, std::pair{2, "erin"}, std::pair{3, "frank"}}) {
        request(user, "Cancel-Job", " ATTR integer job-id " + std::to_string(id), "successful-ok");
    }
}

}  // namespace
