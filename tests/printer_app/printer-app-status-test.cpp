// The printer talks back: a zxprinter socket:// printer on the printer
// simulator, which reports its state in PJL. What the printer says reaches
// the printer's IPP attributes (reasons, message, supplies) and the job
// (waiting while the printer stops, completed when the printer reports its
// end, with the printer's page count); a printer that never answers status,
// one that cannot be reached and one that drops the connection still get
// their jobs whole.
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "cups-test-support.h"
#include "printer-app-fixture.h"
#include "simulated-printer.h"
#include "test-documents.h"

namespace {

// The status attributes, named as most clients ask for them.
constexpr const char* kNamedStatus =
    "printer-state,printer-state-reasons,printer-state-message,marker-names,marker-levels";

// ipptool's display of the printer's status attributes, asked for with
// requested-attributes `requested` (named, a group or "all").
std::string PrinterStatus(const PrinterApp& app, const std::string& requested = kNamedStatus) {
    return app
        .Ipptool(app.PrinterUri("sim"), IppRequest("State", "Get-Printer-Attributes",
                                                   " ATTR keyword requested-attributes " + requested +
                                                       "\n STATUS successful-ok\n DISPLAY printer-state\n"
                                                       " DISPLAY printer-state-reasons\n DISPLAY printer-state-message\n"
                                                       " DISPLAY marker-names\n DISPLAY marker-levels"))
        .out;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The first group of each match of `pattern` in `text`.
std::vector<std::string> Matches(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    const std::regex expression(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), expression); it != std::sregex_iterator(); ++it) {
        found.push_back((*it)[1]);
    }
    return found;
}

bool Ended(const JobEnd& end) {
    return end.state == "completed" || end.state == "aborted" || end.state == "canceled";
}

class PrinterAppStatus : public ::testing::Test {
protected:
    void SetUp() override {
        if (GhostscriptPath().empty() || FindTool("ipptool").empty()) GTEST_SKIP() << "Ghostscript or ipptool is missing";
    }

    // Starts the simulator with `options`, the server, and the printer "sim"
    // on the simulator.
    void StartWith(const std::vector<std::string>& options) {
        sim = std::make_unique<SimulatedPrinter>(ZXPRINTER_SIM_PATH, work / "sim", options);
        ASSERT_EQ(sim->Start(), "");
        ASSERT_EQ(app.Start(), "");
        RunResult added = app.Command({"add", "-d", "sim", "-v", sim->Uri(), "-m", "zelnor_xy100"});
        ASSERT_EQ(added.status, 0) << added.err << added.out;
    }

    JobEnd WaitForEnd(int id) {
        JobEnd end;
        EXPECT_TRUE(WaitUntil([&] { return Ended(end = app.JobStatus("sim", id)); })) << end.log << app.Log();
        return end;
    }

    // The simulator's one whole job, read by zxjobinfo.
    std::string StoredJob() {
        std::vector<std::string> jobs = sim->Jobs();
        EXPECT_EQ(jobs.size(), 1u) << sim->Log();
        if (jobs.size() != 1) return {};
        RunResult info = JobInfo(jobs[0]);
        EXPECT_EQ(info.status, 0) << info.out << info.err;
        return info.out;
    }

    TempDir work;
    PrinterApp app;
    std::unique_ptr<SimulatedPrinter> sim;
};

// Paper runs out at page 3 of 6: the printer shows media-empty and
// media-needed, the job waits and says why; once paper is loaded the job
// goes on and completes with the 6 pages the printer reports, nothing lost.
TEST_F(PrinterAppStatus, PaperOutWaitsForPaperAndLosesNothing) {
    StartWith({"--paper-out-at-page", "3"});
    int id = app.Submit("sim", MakeTestPdf(work.path(), "six.pdf", 6), "application/pdf", "Six");
    ASSERT_GT(id, 0);
    std::string state;
    JobEnd job;
    ASSERT_TRUE(WaitUntil([&] {
        state = PrinterStatus(app);
        job = app.JobStatus("sim", id);
        return Has(state, "media-empty") && Has(state, "media-needed") &&
               job.message == "Waiting for the printer: TRAY 1 EMPTY";
    })) << state << job.log << app.Log();
    EXPECT_EQ(job.state, "processing");
    EXPECT_TRUE(Has(job.reasons, "printer-stopped")) << job.reasons;
    EXPECT_TRUE(Has(state, "printer-state (enum) = stopped")) << state;
    EXPECT_TRUE(Has(state, "printer-state-message (textWithoutLanguage) = TRAY 1 EMPTY")) << state;
    // The printer's page: stopped, why, and the printer's message.
    std::string page = WebRequest(app.port(), "/sim");
    EXPECT_TRUE(Has(page, "<img class=\"stopped\" src=\"/sim/icon-md.png\">Stopped, 1 job")) << page;
    EXPECT_TRUE(Has(page, ", Out of paper, Load paper, TRAY 1 EMPTY.<br>")) << page;
    EXPECT_EQ(sim->Status()["waiting"], "true");

    EXPECT_EQ(sim->Control("load-paper"), "OK");
    JobEnd end = WaitForEnd(id);
    EXPECT_EQ(end.state, "completed") << end.log << app.Log();
    EXPECT_TRUE(Has(end.log, "job-impressions-completed (integer) = 6")) << end.log;
    EXPECT_TRUE(Has(StoredJob(), "Total: 6 pages"));
    EXPECT_TRUE(Has(app.Log(), "reports the job printed (6 pages)")) << app.Log();
    state = PrinterStatus(app);
    EXPECT_FALSE(Has(state, "media-")) << state;
    EXPECT_FALSE(Has(state, "stopped")) << state;
}

// A jam stops the job the same way, and clearing it lets the job finish.
TEST_F(PrinterAppStatus, JamHoldsTheJobUntilCleared) {
    StartWith({"--jam-at-page", "2"});
    int id = app.Submit("sim", MakeTestPdf(work.path(), "three.pdf", 3), "application/pdf", "Jam");
    ASSERT_GT(id, 0);
    std::string state;
    ASSERT_TRUE(WaitUntil([&] { return Has(state = PrinterStatus(app), "media-jam"); })) << state << app.Log();
    EXPECT_TRUE(Has(state, "printer-state (enum) = stopped")) << state;
    EXPECT_TRUE(Has(state, "printer-state-message (textWithoutLanguage) = PAPER JAM")) << state;
    EXPECT_EQ(app.JobStatus("sim", id).state, "processing");
    EXPECT_EQ(sim->Control("clear-jam"), "OK");
    JobEnd end = WaitForEnd(id);
    EXPECT_EQ(end.state, "completed") << end.log;
    EXPECT_TRUE(Has(end.log, "job-impressions-completed (integer) = 3")) << end.log;
    state = PrinterStatus(app);
    EXPECT_FALSE(Has(state, "media-jam")) << state;
    EXPECT_TRUE(Has(state, "printer-state (enum) = idle")) << state;
}

// The door open, no job: the printer is stopped with door-open and its own
// message, the same whether a client names the attributes, asks for their
// group or for all of them, also when door-open is the only reason; the
// printer's own page says so. Closed, it is idle again.
TEST_F(PrinterAppStatus, DoorOpenStopsThePrinterHoweverAClientAsks) {
    app.serverOptions = {"status-interval=1"};
    StartWith({"--door-open"});
    std::string state;
    ASSERT_TRUE(WaitUntil([&] { return Has(state = PrinterStatus(app), "door-open"); })) << state << app.Log();
    for (const char* requested : {kNamedStatus, "printer-state-reasons", "printer-description", "all"}) {
        SCOPED_TRACE(requested);
        state = PrinterStatus(app, requested);
        EXPECT_TRUE(Has(state, "printer-state-reasons (keyword) = door-open\n")) << state;
        if (std::string_view(requested) == "printer-state-reasons") continue;
        EXPECT_TRUE(Has(state, "printer-state (enum) = stopped")) << state;
        EXPECT_TRUE(Has(state, "printer-state-message (textWithoutLanguage) = DOOR OPEN")) << state;
    }
    // Only what was asked for: the printer-id the groups are told apart by
    // stays out.
    EXPECT_FALSE(Has(PrinterStatus(app), "printer-id")) << PrinterStatus(app);
    // The printer's page and the system's: stopped (not a green "Idle"),
    // and why (the printer's message says the same).
    for (const char* path : {"/sim", "/"}) {
        std::string page = WebRequest(app.port(), path);
        EXPECT_TRUE(Has(page, "<img class=\"stopped\" src=\"/sim/icon-md.png\">Stopped, 0 jobs")) << page;
        EXPECT_TRUE(Has(page, ", Door open.<br>")) << page;
    }

    EXPECT_EQ(sim->Control("door-close"), "OK");
    ASSERT_TRUE(WaitUntil([&] { return Has(state = PrinterStatus(app), "printer-state-reasons (keyword) = none"); }))
        << state;
    EXPECT_TRUE(Has(state, "printer-state (enum) = idle")) << state;
    EXPECT_TRUE(Has(state, "printer-state-message (textWithoutLanguage) = Idle.")) << state;
}

// The toner levels the printer reports are the printer's supplies, with
// toner-low for the low one; the idle poll finds them with no job, and a
// change shows at the next poll. A printer that reports no toner keeps the
// model's toners at a level not known, never a made-up one.
TEST_F(PrinterAppStatus, TonerLevelsAreThePrintersOwn) {
    app.serverOptions = {"status-interval=1"};
    StartWith({"--toner", "K=5,C=60,M=55,Y=80"});
    std::string state;
    ASSERT_TRUE(WaitUntil([&] {
        state = PrinterStatus(app);
        return Has(state, "marker-levels (1setOf integer) = 5,60,55,80");
    })) << state << app.Log();
    EXPECT_TRUE(Has(state, "marker-names (1setOf nameWithoutLanguage) = Black Toner,Cyan Toner,Magenta Toner,Yellow Toner"))
        << state;
    EXPECT_TRUE(Has(state, "toner-low")) << state;
    // In words, with one full stop.
    std::string home = WebRequest(app.port(), "/sim");
    EXPECT_TRUE(Has(home, ", Toner low.<br>")) << home;
    std::string page = WebRequest(app.port(), "/sim/supplies");
    EXPECT_TRUE(Has(page, "<tr><th>Black Toner</th><td>")) << page;
    EXPECT_TRUE(Has(page, "</span> 5%")) << page;

    // An empty toner, and one whose level the printer does not know.
    EXPECT_EQ(sim->Control("toner black 0"), "OK");
    EXPECT_EQ(sim->Control("toner cyan unknown"), "OK");
    ASSERT_TRUE(WaitUntil([&] {
        state = PrinterStatus(app);
        return Has(state, "marker-levels (1setOf integer) = 0,-2,55,80") && Has(state, "toner-empty");
    })) << state;
    page = WebRequest(app.port(), "/sim/supplies");
    EXPECT_TRUE(Has(page, "<tr><th>Cyan Toner</th><td>level not known</td></tr>")) << page;
    EXPECT_TRUE(Has(page, "<p>Printer: stopped (toner-empty): REPLACE TONER</p>")) << page;

    PrinterApp quiet;
    quiet.serverOptions = {"status-interval=1"};
    SimulatedPrinter none(ZXPRINTER_SIM_PATH, work / "none", {"--no-toner-report"});
    ASSERT_EQ(none.Start(), "");
    ASSERT_EQ(quiet.Start(), "");
    ASSERT_EQ(quiet.Command({"add", "-d", "sim", "-v", none.Uri(), "-m", "zelnor_xy100"}).status, 0);
    JobEnd end = quiet.Print("sim", MakeTestPdf(work.path(), "one.pdf", 1), "application/pdf");
    EXPECT_EQ(end.state, "completed") << end.log;
    EXPECT_TRUE(Has(PrinterStatus(quiet), "marker-levels (1setOf integer) = -1,-1,-1,-1")) << PrinterStatus(quiet);
    EXPECT_TRUE(Has(WebRequest(quiet.port(), "/sim/supplies"), "<tr><th>Black Toner</th><td>level not known</td></tr>"));
}

// A printer offline when the job starts: the printer shows offline and
// connecting-to-device while the job waits, and the job prints once the
// printer is back.
TEST_F(PrinterAppStatus, OfflineAtJobStartThenBack) {
    StartWith({"--offline"});
    int id = app.Submit("sim", MakeTestPdf(work.path(), "two.pdf", 2), "application/pdf", "Later");
    ASSERT_GT(id, 0);
    std::string state;
    ASSERT_TRUE(WaitUntil([&] {
        state = PrinterStatus(app);
        return Has(state, "offline-report") && Has(state, "connecting-to-device");
    })) << state << app.Log();
    EXPECT_TRUE(Has(state, "printer-state (enum) = stopped")) << state;
    EXPECT_EQ(app.JobStatus("sim", id).state, "processing");
    EXPECT_EQ(sim->Control("online"), "OK");
    JobEnd end = WaitForEnd(id);
    EXPECT_EQ(end.state, "completed") << end.log;
    EXPECT_TRUE(Has(end.log, "job-impressions-completed (integer) = 2")) << end.log;
    state = PrinterStatus(app);
    EXPECT_FALSE(Has(state, "offline")) << state;
    EXPECT_TRUE(Has(StoredJob(), "Total: 2 pages"));
}

// Each of the printer's paper sources is listed once, "auto" too, in
// media-source-supported and as an input tray: a driverless client offers
// what it finds there.
TEST_F(PrinterAppStatus, EachPaperSourceIsListedOnce) {
    StartWith({});
    std::string out = app.Ipptool(app.PrinterUri("sim"),
                                  IppRequest("Sources", "Get-Printer-Attributes",
                                             " ATTR keyword requested-attributes media-source-supported,"
                                             "printer-input-tray\n STATUS successful-ok\n"
                                             " DISPLAY media-source-supported\n DISPLAY printer-input-tray"))
                          .out;
    std::vector<std::string> listed = Matches(out, "media-source-supported \\(1setOf keyword\\) = ([^\n]*)");
    ASSERT_EQ(listed.size(), 1u) << out;
    listed = Matches(listed[0], "([^,]+)");
    EXPECT_EQ(listed, (std::vector<std::string>{"tray-1", "by-pass-tray", "manual", "auto"})) << out;
    std::vector<std::string> trays = Matches(out, "name=([a-z0-9-]+);");
    EXPECT_EQ(trays, listed) << out;
}

// A printer that never answers status prints all the same: monitoring
// turns itself off for it, and the job's pages are zxfilter's count.
TEST_F(PrinterAppStatus, PrinterThatNeverAnswersStatusStillPrints) {
    StartWith({"--no-status"});
    JobEnd end = app.Print("sim", MakeTestPdf(work.path(), "three.pdf", 3), "application/pdf", {}, "Mute");
    EXPECT_EQ(end.state, "completed") << end.log << app.Log();
    EXPECT_TRUE(Has(end.log, "job-impressions-completed (integer) = 3")) << end.log;
    // The numbers in the log are whole (PAPPL's own formatter drops digits
    // on some builds; the application formats its lines itself).
    EXPECT_TRUE(Has(app.Log(), "did not answer a status request within 5 s: its status is not monitored (asked "
                               "again in 10 minutes)"))
        << app.Log();
    EXPECT_TRUE(Has(StoredJob(), "Total: 3 pages"));
    // The next job does not wait for an answer again.
    end = app.Print("sim", MakeTestPdf(work.path(), "one.pdf", 1), "application/pdf", {}, "Mute again");
    EXPECT_EQ(end.state, "completed") << end.log;
    std::string log = app.Log();
    EXPECT_EQ(log.find("did not answer a status request"), log.rfind("did not answer a status request")) << log;
}

// A connection dropped in the middle of a job: the job goes on over a new
// connection from the first page the printer has not printed (the one it
// keeps whole), each page printed once, and the job counts them all.
TEST_F(PrinterAppStatus, DroppedConnectionSendsTheJobAgain) {
    StartWith({"--drop-at-page", "2"});
    JobEnd end = app.Print("sim", MakeTestPdf(work.path(), "three.pdf", 3), "application/pdf", {}, "Dropped");
    EXPECT_EQ(end.state, "completed") << end.log << app.Log();
    EXPECT_TRUE(Has(end.log, "job-impressions-completed (integer) = 3")) << end.log;
    EXPECT_TRUE(Has(app.Log(), "dropped")) << app.Log();
    EXPECT_EQ(sim->Status()["pages"], "3");
    EXPECT_TRUE(Has(StoredJob(), "Total: 2 pages"));
    EXPECT_EQ(app.LeftoverFiles(), std::vector<std::string>{});
}

}  // namespace
