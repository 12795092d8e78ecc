// The IPP conformance suites against a private zxprinter, with TLS off
// (ipp://) and on (ipps://, the default): the PWG's IPP Everywhere
// self-certification 1.1 (ipp-tests.test and document-tests.test, from the
// shared folder) and CUPS's ipp-everywhere.test (which includes the IPP/2.0
// and IPP/1.1 suites) and ipp-1.1.test at IPP/1.1. Every test of a suite
// passes or is skipped by the suite itself; the one exception, the
// self-certification's media-needed check, needs a printer that reports its
// paper: the file:// printers skip it, and a printer on the printer
// simulator, which runs out of paper for that test's job, passes it. Each
// job the suite printed must end completed or cancelled, never aborted: a
// suite only waits for a job's end. Before a suite runs, the printer has
// printed a job of another user than the suite's, as a printer in use has:
// the suite's reads of all jobs then pass with that job's name and owner
// left out.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "conformance-suites.h"
#include "cups-test-support.h"
#include "printer-app-fixture.h"
#include "simulated-printer.h"

namespace fs = std::filesystem;

namespace {

struct Suite {
    const char* name;
    const char* file;
    bool selfCert;                          // the PWG's self-certification (else CUPS's)
    const char* version;                    // IPP version ipptool speaks
    const char* timeout;                    // ipptool's -T
    std::vector<std::string> mustPass;      // tests that must pass, by the start of their names
    int completedJobs;                      // jobs the suite prints to their end, at least
};

// The CUPS suite names its raster samples by their resolution.
static_assert(kTestDpi == 150, "the tests below name the test printers' resolution");

const Suite kSuites[] = {
    {"SelfCertIpp", "ipp-tests.test", true, "2.0", "120",
     {"I-10. Get-Printer-Attributes Operation (default)", "I-12. Print-Job Operation",
      "I-15.1 Get-Jobs Operation (which-jobs, requested-attributes)",
      "I-16.2. Cancel-Job Operation (pending/processing job)", "I-17.1 Cancel-My-Jobs Operation",
      "I-18.2 Create-Job + Send-Document Operations", "I-20. media-needed"},
     3},
    {"SelfCertDocument", "document-tests.test", true, "2.0", "300",
     {"D-1.1 Print PWG @ maximum resolution, (sgray_8, no compression)",
      "D-1.1 Print PWG @ maximum resolution (srgb_8, no compression)",
      "D-1.2 Print PWG @ maximum resolution (srgb_8, deflate)", "D-1.3 Print PWG @ maximum resolution (sgray_8, gzip)",
      "D-1.4 Print A4 PWG", "D-1.5 Print Letter PWG", "D-2.3 Print color.jpg with print-color-mode=monochrome",
      "D-3.3 Print document-letter.pdf with page-ranges=3-3", "D-3.6 Print document-a4.pdf with media=na_letter"},
     19},
    {"CupsEverywhere", "ipp-everywhere.test", false, "2.0", "120",
     {"RFC 8011 section 4.2.5: Get-Printer-Attributes Operation (default)", "Print-Job with job-hold-until",
      "RFC 8011 section 4.3.4: Get-Job-Attributes Operation",
      "PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes", "Print color.jpg-4x6 @ 150dpi, sgray-8",
      "Print document-letter @ 150dpi, srgb-8, deflate", "Print onepage-a4 @ 150dpi, sgray-8, gzip"},
     15},
    {"CupsIpp11", "ipp-1.1.test", false, "1.1", "120",
     {"RFC 8011 section 4.2.5: Get-Printer-Attributes Operation (default)", "Print-Job with job-hold-until",
      "RFC 8011 section 4.3.4: Get-Job-Attributes Operation",
      "RFC 8011 section 4.3.3: Cancel-Job Operation (pending/processing job", "Print-Job with A4 PDF, Duplex"},
     8},
};

enum class Tls { Off, On };

// Each result line of ipptool's -t output: the test's name (cut to the
// column) and PASS, FAIL or SKIP.
std::vector<std::pair<std::string, std::string>> Results(const std::string& out) {
    static const std::regex kLine("\\n    (\\S[^\\n]*?)\\s*\\[(PASS|FAIL|SKIP)\\]");
    std::vector<std::pair<std::string, std::string>> results;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), kLine); it != std::sregex_iterator(); ++it) {
        results.emplace_back((*it)[1], (*it)[2]);
    }
    return results;
}

// The result of the first test whose name begins like `name` ("" if none).
std::string ResultOf(const std::vector<std::pair<std::string, std::string>>& results, const std::string& name) {
    for (const auto& [test, result] : results) {
        if (name.starts_with(test) || test.starts_with(name)) return result;
    }
    return "";
}

// The jobs of the printer, by which-jobs ("completed": the ones that have
// ended), as "state: message" lines.
std::vector<std::string> Jobs(const PrinterApp& app, const std::string& uri, const std::string& which) {
    RunResult result = app.Ipptool(uri, IppRequest("Jobs", "Get-Jobs",
                                                   " ATTR keyword which-jobs " + which +
                                                       "\n ATTR keyword requested-attributes "
                                                       "job-id,job-state,job-state-message\n"
                                                       " STATUS successful-ok\n DISPLAY job-state\n"
                                                       " DISPLAY job-state-message"));
    std::vector<std::string> jobs;
    static const std::regex kJob("job-state \\(enum\\) = (\\S+)\\n\\s*job-state-message \\([^)]*\\) = ([^\\n]*)");
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), kJob); it != std::sregex_iterator();
         ++it) {
        jobs.push_back((*it)[1].str() + ": " + (*it)[2].str());
    }
    return jobs;
}

// The jobs that ended, once every job the printer took has printed (a job
// held until further notice stays held).
std::vector<std::string> EndedJobs(const PrinterApp& app, const std::string& uri, const std::string& log) {
    EXPECT_TRUE(WaitUntil([&] {
        std::vector<std::string> waiting = Jobs(app, uri, "not-completed");
        return std::all_of(waiting.begin(), waiting.end(),
                           [](const std::string& job) { return job.starts_with("pending-held:"); });
    })) << log;
    return Jobs(app, uri, "completed");
}

long Completed(const std::vector<std::string>& ended) {
    return std::count_if(ended.begin(), ended.end(), [](const std::string& job) { return job.starts_with("completed:"); });
}

// PAPPL refuses a raster document while it prints another job
// (server-error-busy, which the suites send again) and keeps the refused
// job as aborted with its plain message. The application's own aborts
// always say why.
constexpr const char* kRefusedAsBusy = "aborted: Job aborted.";
// The suites' PostScript documents, which the printer does not run.
constexpr const char* kRefusedPostScript =
    "aborted: The document is PostScript, which the printer does not take; print it as PDF";

class PrinterAppConformance : public ::testing::TestWithParam<std::tuple<Suite, Tls>> {};

TEST_P(PrinterAppConformance, SuitePasses) {
    const auto& [suite, tls] = GetParam();
    const fs::path selfCertDir = ZX_SELFCERT_DIR;
    if (GhostscriptPath().empty() || FindTool("ipptool").empty()) GTEST_SKIP() << "Ghostscript or ipptool is missing";
    if (!suite.selfCert && !fs::exists("/usr/share/cups/ipptool/ipp-everywhere.test")) {
        GTEST_SKIP() << "cups-ipp-utils is not installed";
    }
    if (suite.selfCert && !fs::exists(selfCertDir / suite.file)) GTEST_SKIP() << "No suite in " << selfCertDir;

    // The CUPS suites' documents are made first, so that their first
    // tests ask a printer in its first second.
    TempDir dir;
    if (!suite.selfCert) PrepareCupsSuites(dir.path(), kTestDpi);
    PrinterApp app;
    // TLS is on unless the server is told otherwise (the fixture's
    // tls=off comes first and is replaced).
    if (tls == Tls::On) app.serverOptions.push_back("tls=on");
    ASSERT_EQ(app.Start(), "");
    ASSERT_EQ(app.AddPrinter("xy"), "");
    std::string uri = app.PrinterUri("xy");
    if (tls == Tls::On) uri.replace(0, uri.find(':'), "ipps");
    // The fixture prints as erin, ipptool's suites as the user running them.
    MakePdf("%!PS\nshowpage\n", dir / "other-user.pdf");
    ASSERT_EQ(app.Print("xy", dir / "other-user.pdf", "application/pdf", {}, "Another user's job").state, "completed");
    if (suite.selfCert) {
        RunResult offer = app.Ipptool(
            uri, IppRequest("Offer", "Get-Printer-Attributes",
                            " STATUS successful-ok\n DISPLAY media-default\n DISPLAY color-supported\n"
                            " DISPLAY pwg-raster-document-type-supported\n"
                            " DISPLAY pwg-raster-document-resolution-supported"));
        ASSERT_EQ(offer.status, 0) << offer.out << offer.err;
        PrepareSelfCertSuites(selfCertDir, dir.path(), RasterOfferFrom(offer.out));
    }
    // -I: every test runs, as the self-certification's scripts run them.
    std::vector<std::string> args{"-I", "-T", suite.timeout, "-V", suite.version, "-t"};
    if (!suite.selfCert) args.insert(args.end(), {"-f", dir / "document-a4.pdf"});
    args.insert(args.end(), {uri, dir / suite.file});
    RunResult run = RunProgram(FindTool("ipptool"), args);
    const std::string serverLog = app.Log();
    const std::string log = run.out + run.err + "\n--- end of the server log ---\n" +
                            serverLog.substr(serverLog.size() - std::min<std::size_t>(serverLog.size(), 100000));

    auto results = Results(run.out);
    ASSERT_FALSE(results.empty()) << log;
    for (const auto& [test, result] : results) EXPECT_NE(result, "FAIL") << test << "\n" << run.out;
    EXPECT_EQ(run.status, 0) << log;
    EXPECT_EQ(run.err.find("cannot be read"), std::string::npos) << run.err;
    for (const std::string& name : suite.mustPass) EXPECT_EQ(ResultOf(results, name), "PASS") << name << "\n" << run.out;
    if (std::string(suite.file) == "ipp-tests.test") {
        EXPECT_EQ(ResultOf(results, kMediaNeededCheck), "SKIP") << run.out;
    }

    std::vector<std::string> ended = EndedJobs(app, uri, log);
    std::string endedText;
    for (const std::string& job : ended) endedText += job + "\n";
    EXPECT_GE(Completed(ended), suite.completedJobs) << endedText << log;
    for (const std::string& job : ended) {
        if (job.starts_with("aborted:") && job != kRefusedPostScript) {
            EXPECT_EQ(job, kRefusedAsBusy) << endedText << log;
        }
    }
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Suite, Tls>>& info) {
    return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == Tls::On ? "TlsOn" : "TlsOff");
}

// The self-certification's media-needed tests against a printer on the
// simulator, whose tray runs empty when the I-20 job is about to print: the
// printer reports media-needed (I-20's monitor or I-20.1 sees it), and once
// paper is loaded every job of the suite prints.
TEST(PrinterAppMediaNeeded, SelfCertMediaNeededPasses) {
    const fs::path selfCertDir = ZX_SELFCERT_DIR;
    if (GhostscriptPath().empty() || FindTool("ipptool").empty()) GTEST_SKIP() << "Ghostscript or ipptool is missing";
    if (!fs::exists(selfCertDir / "ipp-tests.test")) GTEST_SKIP() << "No suite in " << selfCertDir;
    TempDir dir;
    SimulatedPrinter sim(ZXPRINTER_SIM_PATH, dir / "sim", {"--paper-out-for-job", "I-20 media-needed Test"});
    ASSERT_EQ(sim.Start(), "");
    PrinterApp app;
    ASSERT_EQ(app.Start(), "");
    RunResult added = app.Command({"add", "-d", "sim", "-v", sim.Uri(), "-m", "zelnor_xy100"});
    ASSERT_EQ(added.status, 0) << added.err << added.out;
    const std::string uri = app.PrinterUri("sim");
    RunResult offer = app.Ipptool(uri, IppRequest("Offer", "Get-Printer-Attributes",
                                                  " STATUS successful-ok\n DISPLAY media-default\n"
                                                  " DISPLAY color-supported\n DISPLAY pwg-raster-document-type-supported\n"
                                                  " DISPLAY pwg-raster-document-resolution-supported"));
    ASSERT_EQ(offer.status, 0) << offer.out << offer.err;
    PrepareSelfCertSuites(selfCertDir, dir.path(), RasterOfferFrom(offer.out));
    // The suite asks for media once the printer reports it needed (I-20's
    // monitor); the simulator's paper is loaded then, as the tester would.
    RunningProgram ipptool(FindTool("ipptool"), {"-I", "-T", "120", "-V", "2.0", "-t", "-d",
                                                 "ZXPRINTER_MONITORS_PAPER=1", uri, dir / "ipp-tests.test"});
    auto output = [&] {
        // The runner's file for it; before the program has it, nothing.
        std::error_code error;
        fs::path path = fs::read_symlink("/proc/" + std::to_string(ipptool.pid()) + "/fd/1", error);
        if (error || !path.is_absolute()) return std::string();
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string kInsert = "======== OK to insert media. ========";
    EXPECT_TRUE(WaitUntil([&] { return output().find(kInsert) != std::string::npos; })) << output() << app.Log();
    EXPECT_EQ(sim.Status()["waiting"], "true");
    // The suite skips I-20.1 once the monitor saw media-needed; it passes
    // on its own all the same while the job waits for paper.
    RunResult check = RunProgram(FindTool("ipptool"), {"-T", "120", "-V", "2.0", "-t", uri,
                                                       WriteMediaNeededCheck(selfCertDir, dir.path())});
    // ipptool shows the match inside the result's brackets: "[", the
    // text, "PASS]".
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_NE(check.out.find(kInsert + "\n\nPASS]"), std::string::npos) << check.out;
    EXPECT_EQ(sim.Control("load-paper"), "OK");
    RunResult run = ipptool.Wait();
    const std::string log = run.out + run.err + "\n--- the server log ---\n" + app.Log();
    auto results = Results(run.out);
    ASSERT_FALSE(results.empty()) << log;
    for (const auto& [test, result] : results) EXPECT_NE(result, "FAIL") << test << "\n" << run.out;
    EXPECT_EQ(ResultOf(results, "I-20. media-needed"), "PASS") << run.out;
    EXPECT_EQ(ResultOf(results, kMediaNeededCheck), "SKIP") << run.out;

    EXPECT_GE(Completed(EndedJobs(app, uri, log)), 4) << log;
}

INSTANTIATE_TEST_SUITE_P(Suites, PrinterAppConformance,
                         ::testing::Combine(::testing::ValuesIn(kSuites), ::testing::Values(Tls::Off, Tls::On)),
                         CaseName);

}  // namespace
