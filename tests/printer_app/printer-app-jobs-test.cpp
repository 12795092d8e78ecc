// The printer application's jobs end to end: the order jobs print in, what
// they count (IPP and the web interface, checked against the job that
// reached the printer), printer ids, the drivers sub-command, and a server
// killed in the middle of a job and started again, and one stopped with held jobs.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>

#include "cups-filter.h"
#include "filter-fixture.h"
#include "cups-test-support.h"
#include "printer-app-fixture.h"
#include "test-documents.h"

namespace fs = std::filesystem;

namespace {

// The integer values ipptool displayed for `name`, in order.
std::vector<int> Values(const std::string& out, const std::string& name) {
    std::vector<int> values;
    std::regex line("\\n\\s*" + name + " \\(integer\\) = ([0-9-]+)");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
        values.push_back(std::stoi((*it)[1]));
    }
    return values;
}

// A Get-Job-Attributes answer for the job `id`, as ipptool shows it.
std::string JobAttributes(const PrinterApp& app, const std::string& printer, int id) {
    std::string body = " ATTR integer job-id " + std::to_string(id) +
                       "\n STATUS successful-ok\n DISPLAY job-state\n DISPLAY job-impressions\n"
                       " DISPLAY job-impressions-completed\n DISPLAY job-media-sheets-completed";
    RunResult result = app.Ipptool(app.PrinterUri(printer), IppRequest("Job", "Get-Job-Attributes", body));
    return result.out + result.err;
}

// The printer-id of `printer`, or -1 when none came.
int PrinterId(const PrinterApp& app, const std::string& printer) {
    RunResult result = app.Ipptool(
        app.PrinterUri(printer),
        IppRequest("Id", "Get-Printer-Attributes",
                   " ATTR keyword requested-attributes printer-id\n STATUS successful-ok\n DISPLAY printer-id"));
    std::vector<int> ids = Values(result.out, "printer-id");
    return ids.size() == 1 ? ids.front() : -1;
}

bool HasEnded(const JobEnd& end) {
    return end.state == "completed" || end.state == "aborted" || end.state == "canceled";
}

// The printer's job files, oldest first (each job writes its own file, one
// job after another).
std::vector<std::string> OutputsInOrder(const PrinterApp& app, const std::string& printer) {
    std::vector<std::string> files = app.Outputs(printer);
    std::stable_sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
        return fs::last_write_time(a) < fs::last_write_time(b);
    });
    return files;
}

class PrinterAppJobsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (GhostscriptPath().empty() || FindTool("ipptool").empty()) {
            GTEST_SKIP() << "Ghostscript or ipptool is not installed";
        }
        ASSERT_EQ(app.Start(), "");
        ASSERT_EQ(app.AddPrinter("xy"), "");
    }

    RunResult Admin(const std::vector<std::string>& args) const { return app.Command(args); }

    PrinterApp app;
    TempDir work;
};

// Jobs queued on a paused printer print in the order they came once it is
// resumed, each job's file after the one before.
TEST_F(PrinterAppJobsTest, QueuedJobsPrintInTheOrderTheyWereSubmitted) {
    std::string pdf = MakeTestPdf(work.path(), "one.pdf", 1);
    RunResult paused = Admin({"pause", "-d", "xy"});
    ASSERT_EQ(paused.status, 0) << paused.out << paused.err;
    const std::vector<std::string> names{"First", "Second", "Third", "Fourth"};
    std::vector<int> ids;
    for (const std::string& name : names) ids.push_back(app.Submit("xy", pdf, "application/pdf", name));
    ASSERT_TRUE(std::all_of(ids.begin(), ids.end(), [](int id) { return id > 0; }));
    RunResult resumed = Admin({"resume", "-d", "xy"});
    ASSERT_EQ(resumed.status, 0) << resumed.out << resumed.err;
    auto completed = [&](int id) { return app.JobStatus("xy", id).state == "completed"; };
    ASSERT_TRUE(WaitUntil([&] { return std::all_of(ids.begin(), ids.end(), completed); })) << app.Log();
    std::vector<std::string> outputs = OutputsInOrder(app, "xy");
    ASSERT_EQ(outputs.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_TRUE(EndsWithTrailerOf(ReadFileBytes(outputs[i]), names[i]))
            << "job file " << i + 1 << " (" << outputs[i] << ") is not " << names[i] << "'s";
    }
}

// A job's impressions are the sides zxfilter printed (copies, white back
// sides that complete a sheet, not the blank pages it left out), its sheets
// those sides two a sheet when two-sided: in Get-Job-Attributes, Get-Jobs
// and on the printer's web page, and as many as the job that reached the
// printer holds. Its job-impressions are its pages times its copies.
TEST_F(PrinterAppJobsTest, ImpressionsAndSheetsAreThePrintedSides) {
    std::string three = MakeTestPdf(work.path(), "three.pdf", 3);
    RunOptions gs;
    gs.input = "%!PS\n/Helvetica findfont 40 scalefont setfont 72 400 moveto (One) show showpage\nshowpage\n"
               "72 400 moveto (Three) show showpage\n";
    RunResult made = RunProgram(GhostscriptPath(), {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                                    "-sPAPERSIZE=a4", "-sOutputFile=" + (work / "blank.pdf"), "-"},
                                gs);
    ASSERT_EQ(made.status, 0) << made.err;
    std::string jpeg = MakeTestJpeg(work.path(), "photo.jpg", 300, 200);
    std::string two = MakeTestPdf(work.path(), "two.pdf", 2);
    std::string ppm = RenderPpm(two, work / "two.ppm", kTestDpi, 1240, 1754);
    std::string pwg = MakePwg(ppm, work / "two.pwg", "srgb-8", kTestDpi);
    const JobAttr twoSided{"keyword", "sides", "two-sided-long-edge"};
    const JobAttr collated{"keyword", "multiple-document-handling", "separate-documents-collated-copies"};
    const JobAttr uncollated{"keyword", "multiple-document-handling", "separate-documents-uncollated-copies"};
    const JobAttr skipBlank{"boolean", "zx-skip-blank", "true"};
    struct Case {
        const char* name;
        std::string file, format;
        std::vector<JobAttr> attrs;
        int sides, sheets;
        int impressions;  // job-impressions: pages x copies
    };
    const Case cases[] = {
        {"PDF, one-sided, 2 copies", three, "application/pdf", {{"integer", "copies", "2"}}, 6, 6, 6},
        // Whole sheets repeated: 1,2 1,2 3,white 3,white.
        {"PDF, two-sided, 2 uncollated copies", three, "application/pdf", {twoSided, {"integer", "copies", "2"}, uncollated}, 8, 4, 6},
        // Each copy starts on a front side: 1,2 3,white 1,2 3.
        {"PDF, two-sided, 2 collated copies", three, "application/pdf", {twoSided, {"integer", "copies", "2"}, collated}, 7, 4, 6},
        // And every one but the last ends on a white back: 1,2 3,white 1,2 3,white 1,2 3.
        {"PDF, two-sided, 3 collated copies", three, "application/pdf", {twoSided, {"integer", "copies", "3"}, collated}, 11, 6, 9},
        {"PDF with a blank page left out", work / "blank.pdf", "application/pdf", {skipBlank}, 2, 2, 3},
        {"JPEG, 2 copies", jpeg, "image/jpeg", {{"integer", "copies", "2"}}, 2, 2, 2},
        {"PWG raster, two-sided, 3 copies", pwg, "image/pwg-raster", {twoSided, {"integer", "copies", "3"}}, 6, 3, 6},
        // The stream is read once: the collated copies come from the spool.
        {"PWG raster, 2 collated copies", pwg, "image/pwg-raster", {{"integer", "copies", "2"}, collated}, 4, 4, 4},
    };
    std::vector<int> ids;
    for (const Case& c : cases) {
        for (const std::string& file : app.Outputs("xy")) fs::remove(file);
        JobEnd end = app.Print("xy", c.file, c.format, c.attrs, "Counted");
        ASSERT_EQ(end.state, "completed") << c.name << "\n" << end.log << app.Log();
        ids.push_back(end.id);
        std::vector<std::string> outputs = app.Outputs("xy");
        ASSERT_EQ(outputs.size(), 1u) << c.name;
        RunResult info = JobInfo(outputs.front());
        EXPECT_NE(info.out.find("Total: " + std::to_string(c.sides) + " page"), std::string::npos)
            << c.name << "\n" << info.out;
        std::string attrs = JobAttributes(app, "xy", end.id);
        EXPECT_EQ(Values(attrs, "job-impressions-completed"), std::vector<int>{c.sides}) << c.name << "\n" << attrs;
        EXPECT_EQ(Values(attrs, "job-media-sheets-completed"), std::vector<int>{c.sheets}) << c.name << "\n" << attrs;
        EXPECT_EQ(Values(attrs, "job-impressions"), std::vector<int>{c.impressions}) << c.name << "\n" << attrs;
    }
    // Get-Jobs: every job's counts, newest first.
    RunResult jobs = app.Ipptool(
        app.PrinterUri("xy"),
        IppRequest("Jobs", "Get-Jobs",
                   " ATTR keyword which-jobs completed\n ATTR keyword requested-attributes "
                   "job-id,job-impressions-completed,job-media-sheets-completed\n STATUS successful-ok\n"
                   " DISPLAY job-id\n DISPLAY job-impressions-completed\n DISPLAY job-media-sheets-completed"));
    std::vector<int> listed = Values(jobs.out, "job-id");
    std::vector<int> impressions = Values(jobs.out, "job-impressions-completed");
    std::vector<int> sheets = Values(jobs.out, "job-media-sheets-completed");
    ASSERT_EQ(listed.size(), std::size(cases)) << jobs.out;
    ASSERT_EQ(impressions.size(), listed.size()) << jobs.out;
    ASSERT_EQ(sheets.size(), listed.size()) << jobs.out;
    // The printer's web page lists the jobs with their printed sides.
    std::string page = WebRequest(app.port(), "/xy");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto at = std::find(listed.begin(), listed.end(), ids[i]);
        ASSERT_NE(at, listed.end()) << cases[i].name << "\n" << jobs.out;
        std::size_t row = static_cast<std::size_t>(at - listed.begin());
        EXPECT_EQ(impressions[row], cases[i].sides) << cases[i].name;
        EXPECT_EQ(sheets[row], cases[i].sheets) << cases[i].name;
        std::regex line("<tr><td>" + std::to_string(ids[i]) + "</td><td>[^<]*</td><td>[^<]*</td><td>([0-9]+)</td>");
        std::smatch match;
        ASSERT_TRUE(std::regex_search(page, match, line)) << cases[i].name << "\n" << page;
        EXPECT_EQ(std::stoi(match[1]), cases[i].sides) << cases[i].name;
    }
}

// Each printer has its own printer-id from the start, the same after a
// restart, and the sub-commands that name printers by it work; each change
// of the printers is in the state file when the command returns, so that
// even a server killed right after keeps it.
TEST_F(PrinterAppJobsTest, PrintersHaveTheirOwnIdsAndEveryChangeIsSaved) {
    const std::string state = app.Path("snap/zxprinter.state");
    for (const char* name : {"one", "two", "three"}) {
        ASSERT_EQ(app.AddPrinter(name), "");
        EXPECT_NE(ReadFileBytes(state).find(std::string("name=\"") + name + "\""), std::string::npos) << name;
    }
    const std::vector<std::pair<std::string, int>> printers{{"xy", 1}, {"one", 2}, {"two", 3}, {"three", 4}};
    for (const auto& [name, id] : printers) EXPECT_EQ(PrinterId(app, name), id) << name;
    RunResult chosen = Admin({"default", "-d", "three"});
    ASSERT_EQ(chosen.status, 0) << chosen.out << chosen.err;
    RunResult deleted = Admin({"delete", "-d", "two"});
    ASSERT_EQ(deleted.status, 0) << deleted.out << deleted.err;
    EXPECT_EQ(ReadFileBytes(state).find("name=\"two\""), std::string::npos);
    EXPECT_TRUE(WaitUntil([&] { return ReadFileBytes(state).find("DefaultPrinterID 4\n") != std::string::npos; }))
        << ReadFileBytes(state);

    app.Kill();
    ASSERT_EQ(app.Start(), "");
    for (const auto& [name, id] : printers) EXPECT_EQ(PrinterId(app, name), name == "two" ? -1 : id) << name;
    RunResult current = Admin({"default"});
    EXPECT_EQ(current.out, "three\n") << current.err;
    // Ids are not given again.
    ASSERT_EQ(app.AddPrinter("four"), "");
    EXPECT_EQ(PrinterId(app, "four"), 5);
    RunResult removed = Admin({"delete", "-d", "four"});
    EXPECT_EQ(removed.status, 0) << removed.out << removed.err;
}

// The drivers sub-command lists the drivers and starts nothing beside the
// running server: no system of its own opens the server's log or listens.
TEST_F(PrinterAppJobsTest, DriversListsTheModelsAndStartsNothing) {
    // What a system writes to its log when it starts and opens listeners.
    auto starts = [&] {
        std::string log = app.Log();
        std::regex line("Starting log|Listening for connections|Unable to create listener");
        return std::distance(std::sregex_iterator(log.begin(), log.end(), line), std::sregex_iterator());
    };
    const auto before = starts();
    RunResult drivers = Admin({"drivers"});
    EXPECT_EQ(drivers.status, 0) << drivers.err;
    EXPECT_EQ(drivers.out, "zelnor_xy100 \"Zelnor XY100\" \"MFG:Zelnor;MDL:XY100;CMD:PJL,PWGRaster;\"\n");
    RunResult refused = Admin({"drivers", "-o", "device-id=MFG:Zelnor;"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("The drivers sub-command takes no options."), std::string::npos) << refused.err;
    EXPECT_EQ(starts(), before) << app.Log();
    // Where it finds no model it says where it looked, and fails.
    TempDir empty;
    RunOptions nowhere;
    nowhere.env["ZXDATADIR"] = empty.path();
    RunResult none = RunProgram(ZXPRINTER_PATH, {"drivers"}, nowhere);
    EXPECT_NE(none.status, 0);
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find("No printer models found in " + empty.path()), std::string::npos) << none.err;
}

// zxprinter submit -n prints as many copies as it says (PAPPL's submit did
// not send them), and refuses a number that is no number of copies.
TEST_F(PrinterAppJobsTest, SubmitPrintsTheCopiesItIsGiven) {
    std::string pdf = MakeTestPdf(work.path(), "two.pdf", 2);
    RunResult submitted = Admin({"submit", "-d", "xy", "-n", "2", pdf});
    ASSERT_EQ(submitted.status, 0) << submitted.out << submitted.err;
    // The job is the submitting user's: its file is whole once it ends
    // with the trailer of the job, named after the file.
    std::vector<std::string> outputs;
    ASSERT_TRUE(WaitUntil([&] {
        outputs = app.Outputs("xy");
        return outputs.size() == 1 && EndsWithTrailerOf(ReadFileBytes(outputs.front()), "two.pdf");
    })) << app.Log();
    Job job = ParseJob(ReadFileBytes(outputs.front()));
    ASSERT_EQ(job.pages.size(), 4u);
    // Collated: 1, 2, 1, 2.
    EXPECT_TRUE(job.pages[0] == job.pages[2] && job.pages[1] == job.pages[3] && !(job.pages[0] == job.pages[1]));
    RunResult refused = Admin({"submit", "-d", "xy", "-n", "two", pdf});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("-n takes a number of copies from 1 to 9999, not \"two\""), std::string::npos)
        << refused.err;
}

// A server killed in the middle of a job: when it starts again the job is
// aborted by the system with a message saying why, its files are gone, the
// job queued behind it prints without a new job coming (with its attributes
// once each), and no job is left that a shutdown would wait for.
TEST_F(PrinterAppJobsTest, AJobInterruptedByAKilledServerIsAbortedAndTheQueueGoesOn) {
    std::string pdf = MakeTestPdf(work.path(), "long.pdf", 200);
    std::string one = MakeTestPdf(work.path(), "one.pdf", 1);
    ASSERT_EQ(Admin({"pause", "-d", "xy"}).status, 0);
    int interrupted = app.Submit("xy", pdf, "application/pdf", "Long",
                                 {{"integer", "copies", "5"},
                                  {"keyword", "multiple-document-handling", "separate-documents-collated-copies"}});
    int queued = app.Submit("xy", one, "application/pdf", "Queued");
    ASSERT_GT(interrupted, 0);
    ASSERT_GT(queued, 0);
    ASSERT_EQ(Admin({"resume", "-d", "xy"}).status, 0);
    ASSERT_TRUE(WaitUntil([&] {
        std::string attrs = JobAttributes(app, "xy", interrupted);
        std::vector<int> printed = Values(attrs, "job-impressions-completed");
        return attrs.find("job-state (enum) = processing") != std::string::npos && !printed.empty() && printed[0] >= 2;
    })) << app.Log();
    app.Kill();
    // What a save cut short by the kill would leave beside the state file.
    const std::string unfinishedSave = app.Path("snap/zxprinter.state.Ab12Cd");
    WriteFileBytes(unfinishedSave, "DefaultPrinterID 1\n");

    ASSERT_EQ(app.Start(), "");
    EXPECT_FALSE(fs::exists(unfinishedSave));
    JobEnd next;
    ASSERT_TRUE(WaitUntil([&] { return HasEnded(next = app.JobStatus("xy", queued)); })) << app.Log();
    EXPECT_EQ(next.state, "completed") << next.log;
    // PAPPL gives a loaded job its identity again: each attribute once.
    EXPECT_EQ(next.log.find("Duplicate"), std::string::npos) << next.log;
    JobEnd ended = app.JobStatus("xy", interrupted);
    EXPECT_EQ(ended.state, "aborted") << ended.log;
    EXPECT_EQ(ended.reasons, "aborted-by-system") << ended.log;
    EXPECT_EQ(ended.message,
              "The printer application stopped while this job was printing; the job was not finished. "
              "Print it again if its pages are needed.");
    std::vector<std::string> outputs = OutputsInOrder(app, "xy");
    ASSERT_FALSE(outputs.empty());
    EXPECT_TRUE(EndsWithTrailerOf(ReadFileBytes(outputs.back()), "Queued")) << outputs.back();
    EXPECT_EQ(app.LeftoverFiles(), std::vector<std::string>{});
    RunResult active = app.Ipptool(
        app.PrinterUri("xy"), IppRequest("Active", "Get-Jobs",
                                         " ATTR keyword which-jobs not-completed\n STATUS successful-ok\n"
                                         " EXPECT !job-id"));
    EXPECT_EQ(active.status, 0) << active.out;
    // The aborted job cannot be cancelled again by its owner.
    RunResult cancel = app.Ipptool(app.PrinterUri("xy"),
                                   IppRequest("Cancel", "Cancel-Job",
                                              " ATTR integer job-id " + std::to_string(interrupted) +
                                                  "\n STATUS client-error-not-possible"));
    EXPECT_EQ(cancel.status, 0) << cancel.out;
}

// Whether the process `pid`, a child of the test, has ended (it is a zombie
// until the fixture reaps it) or is gone.
bool HasExited(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::size_t paren = text.rfind(')');
    return paren == std::string::npos || text.compare(paren + 1, 3, " Z ") == 0;
}

// SIGTERM ends a server with a held job and a job queued on a paused
// printer at once (PAPPL's loop waited a minute for them to end), and the
// next start has both as they were.
TEST_F(PrinterAppJobsTest, AServerWithHeldAndQueuedJobsStopsPromptlyAndKeepsThem) {
    std::string pdf = MakeTestPdf(work.path(), "one.pdf", 1);
    ASSERT_EQ(app.AddPrinter("paused"), "");
    ASSERT_EQ(Admin({"pause", "-d", "paused"}).status, 0);
    const int held = app.Submit("xy", pdf, "application/pdf", "Held", {{"keyword", "job-hold-until", "indefinite"}});
    const int queued = app.Submit("paused", pdf, "application/pdf", "Queued");
    ASSERT_GT(held, 0);
    ASSERT_GT(queued, 0);
    ASSERT_EQ(app.JobStatus("xy", held).state, "pending-held");
    ASSERT_EQ(app.JobStatus("paused", queued).state, "pending");

    const int pid = app.ServerPid();
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    // A bound on the wait, well below PAPPL's minute.
    const bool exited = WaitUntil([&] { return HasExited(pid); }, std::chrono::seconds(20));
    std::cout << "Shutdown took "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count() << " s\n";
    EXPECT_TRUE(exited) << "the server did not stop within 20 s";
    if (exited) {
        app.Stop();
    } else {
        app.Kill();
    }

    ASSERT_EQ(app.Start(), "");
    EXPECT_EQ(app.JobStatus("xy", held).state, "pending-held") << app.Log();
    // The start resumes the queues that have jobs: the queued one prints.
    JobEnd printed;
    EXPECT_TRUE(WaitUntil([&] { return HasEnded(printed = app.JobStatus("paused", queued)); })) << app.Log();
    EXPECT_EQ(printed.state, "completed") << printed.log;
    RunResult cancel = app.Ipptool(app.PrinterUri("xy"),
                                   IppRequest("Cancel", "Cancel-Job",
                                              " ATTR integer job-id " + std::to_string(held) +
                                                  "\n STATUS successful-ok"));
    EXPECT_EQ(cancel.status, 0) << cancel.out;
}

}  // namespace
