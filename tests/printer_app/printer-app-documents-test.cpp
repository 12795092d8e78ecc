// The spool is bounded: a document larger than -o max-document-mib is
// refused as it is sent, with client-error-request-entity-too-large, and
// leaves nothing in the spool; one within it prints. A raster document's
// pages are bounded as a PDF's are (-o max-pdf-pages).
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
