// The printer application's devices end to end: file:// printers (one file
// per job, only whole jobs kept, only in the directories the administrator
// allowed) and socket:// printers against raw printers of the test's own on
// 127.0.0.1 (a connection that drops, a printer that stops reading, one
// that cannot be reached) and on the printer simulator (queued jobs, drops,
// cancels, what the printer reports), judged by the jobs that came out.
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "cups-test-support.h"
#include "filter-fixture.h"
#include "printer-app-fixture.h"
#include "simulated-printer.h"
#include "test-documents.h"
#include "unique-handle.h"

namespace fs = std::filesystem;

namespace {

// A raw printer on a private port of 127.0.0.1. The port is bound at once
// (so connections are refused until Listen) and each connection is treated
// as the next step of the script says.
class RawPrinter {
public:
    enum class Act {
        ReadAll,     // reads to the end
        DropAfter,   // reads `bytes`, then closes with the rest unread
        StallAfter,  // reads `bytes`, then nothing until Release
    };
    struct Step {
        Act act;
        std::size_t bytes = 0;
    };

    explicit RawPrinter(std::vector<Step> script) : script_(std::move(script)) {
        fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        int small = 4096;  // a printer that stops reading fills up soon
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &size) == 0) {
            port_ = ntohs(addr.sin_port);
        }
    }
    ~RawPrinter() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

    int port() const { return port_; }
    std::string Uri() const { return "socket://127.0.0.1:" + std::to_string(port_); }

    void Listen() {
        ASSERT_EQ(::listen(fd_.get(), 4), 0);
        thread_ = std::thread(&RawPrinter::Serve, this);
    }
    void Release() { released_ = true; }

    // What each connection received so far, and whether it has ended.
    std::vector<std::string> Received() const {
        std::lock_guard guard(lock_);
        return received_;
    }
    std::size_t Ended() const { return ended_; }

private:
    void Serve() {
        for (const Step& step : script_) {
            UniqueFd conn;
            while (!conn && !stop_) {
                pollfd ready{fd_.get(), POLLIN, 0};
                if (::poll(&ready, 1, 50) > 0) conn.reset(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            }
            if (stop_) return;
            {
                std::lock_guard guard(lock_);
                received_.emplace_back();
            }
            Read(conn.get(), step);
            ++ended_;
        }
    }

    void Read(int conn, const Step& step) {
        char buffer[4096];
        for (;;) {
            std::size_t have = Received().back().size();
            bool limited = step.act != Act::ReadAll && !(step.act == Act::StallAfter && released_);
            if (limited && have >= step.bytes) {
                if (step.act == Act::DropAfter) return;
                if (stop_) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            pollfd ready{conn, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) {
                if (stop_) return;
                continue;
            }
            std::size_t want = limited ? std::min(sizeof buffer, step.bytes - have) : sizeof buffer;
            ssize_t got = ::recv(conn, buffer, want, 0);
            if (got <= 0) return;
            std::lock_guard guard(lock_);
            received_.back().append(buffer, static_cast<std::size_t>(got));
        }
    }

    std::vector<Step> script_;
    UniqueFd fd_;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false}, released_{false};
    std::atomic<std::size_t> ended_{0};
    mutable std::mutex lock_;
    std::vector<std::string> received_;
};

bool Ended(const JobEnd& end) {
    return end.state == "completed" || end.state == "aborted" || end.state == "canceled";
}

JobEnd WaitForEnd(const PrinterApp& app, const std::string& printer, int id) {
    JobEnd end;
    EXPECT_TRUE(WaitUntil([&] { return Ended(end = app.JobStatus(printer, id)); })) << end.log;
    return end;
}

// ipptool's display of the printer's state and reasons.
std::string PrinterState(const PrinterApp& app, const std::string& printer) {
    return app.Ipptool(app.PrinterUri(printer), IppRequest("State", "Get-Printer-Attributes",
                                                           " STATUS successful-ok\n DISPLAY printer-state\n"
                                                           " DISPLAY printer-state-reasons"))
        .out;
}

void Cancel(const PrinterApp& app, const std::string& printer, int id) {
    RunResult cancel = app.Ipptool(app.PrinterUri(printer), IppRequest("Cancel", "Cancel-Job",
                                                                       " ATTR integer job-id " + std::to_string(id) +
                                                                           "\n STATUS successful-ok"));
    EXPECT_EQ(cancel.status, 0) << cancel.out;
}

std::string AddSocketPrinter(PrinterApp& app, const std::string& name, const RawPrinter& printer) {
    RunResult added = app.Command({"add", "-d", name, "-v", printer.Uri(), "-m", "zelnor_xy100"});
    return added.status == 0 ? std::string() : added.err + added.out;
}

std::vector<std::string> Names(const std::vector<std::string>& paths) {
    std::vector<std::string> names;
    for (const std::string& path : paths) names.push_back(fs::path(path).filename());
    return names;
}

std::vector<std::string> ListDir(const std::string& dir) {
    std::vector<std::string> paths;
    for (const auto& entry : fs::directory_iterator(dir)) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// zxjobinfo's report of a job held in memory.
RunResult Inspect(const TempDir& work, const std::string& job) {
    WriteFileBytes(work / "inspected.prn", job);
    return JobInfo(work / "inspected.prn");
}

// A one-page A4 PDF of noise at the printer's pixel size, whose job no
// buffer on the way to the printer holds.
std::string NoisePdf() {
    constexpr int kWidth = 1240, kHeight = 1754;
    std::string pixels(static_cast<std::size_t>(kWidth) * kHeight * 3, '\0');
    std::mt19937 random(7);
    for (char& byte : pixels) byte = static_cast<char>(random() & 0xFF);
    const std::string content = "q 595 0 0 842 0 0 cm /Im Do Q\n";
    const std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im 4 0 R >> >>"
        " /Contents 5 0 R >>",
        "<< /Type /XObject /Subtype /Image /Width " + std::to_string(kWidth) + " /Height " +
            std::to_string(kHeight) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " +
            std::to_string(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::string xref = "xref\n0 6\n0000000000 65535 f \n";
    for (std::size_t i = 0; i < std::size(objects); ++i) {
        char offset[32];
        std::snprintf(offset, sizeof offset, "%010zu 00000 n \n", pdf.size());
        xref += offset;
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    std::size_t start = pdf.size();
    return pdf + xref + "trailer << /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(start) + "\n%%EOF\n";
}

class PrinterAppDevice : public ::testing::Test {
protected:
    void SetUp() override {
        if (GhostscriptPath().empty() || FindTool("ipptool").empty()) GTEST_SKIP() << "Ghostscript or ipptool is missing";
        pdf = MakeTestPdf(work.path(), "three.pdf", 3);
        // These printers take bytes only: what they receive is the job alone
        // (the printers' status is tested against the simulator).
        app.serverOptions = {kNoStatus};
    }
    static constexpr const char* kNoStatus = "status-monitoring=off";
    PrinterApp app;
    TempDir work;
    std::string pdf;
};

// Every job has a file of its own named after its id and its name; only a
// whole job gets a name: a damaged document and a write that fails (a file
// size limit stands for a full disk) leave nothing, not even a part.
TEST_F(PrinterAppDevice, FileDeviceWritesEachWholeJobToANewFileOfItsOwn) {
    ASSERT_EQ(app.Start(), "");
    ASSERT_EQ(app.AddPrinter("xy"), "");
    std::string pdfBytes = ReadFileBytes(pdf);
    WriteFileBytes(work / "cut.pdf", pdfBytes.substr(0, pdfBytes.size() / 3));
    const std::string hostile = "../../etc/passwd \xc3\x84rger " + std::string(300, 'x');
    struct Case {
        const char* what;
        std::string file, jobName, state, output;  // output: the file's name, "" for none
        bool limitFileSize = false;                 // ten collated copies, files limited to three
    };
    const Case cases[] = {
        {"a job", pdf, "Same", "completed", "1-Same.prn"},
        {"one of the same name", pdf, "Same", "completed", "2-Same.prn"},
        {"a name no file system takes", pdf, hostile, "completed",
         "3-.._.._etc_passwd_rger_" + std::string(42, 'x') + ".prn"},
        {"a damaged document", work / "cut.pdf", "Cut", "aborted", ""},
        {"a write that fails", pdf, "Full", "aborted", "", true},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
        std::vector<JobAttr> attrs;
        if (c.limitFileSize) {
            // The server's files may hold three copies of the job (its
            // document, zxfilter's pages fit), the job has ten.
            limit.rlim_cur = 3 * ReadFileBytes(app.Path("out/xy/1-Same.prn")).size();
            attrs = {{"integer", "copies", "10"},
                     {"keyword", "multiple-document-handling", "separate-documents-collated-copies"}};
        }
        ASSERT_EQ(::prlimit(app.ServerPid(), RLIMIT_FSIZE, &limit, nullptr), 0);
        JobEnd end = app.Print("xy", c.file, "application/pdf", attrs, c.jobName);
        EXPECT_EQ(end.state, c.state) << c.what << "\n" << end.log << app.Log();
        if (!c.output.empty()) expected.push_back(c.output);
        if (c.limitFileSize) {
            EXPECT_NE(end.message.find("Unable to write the job to " + app.Path("out/xy") + ": File too large"),
                      std::string::npos)
                << end.message;
        }
    }
    rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(::prlimit(app.ServerPid(), RLIMIT_FSIZE, &unlimited, nullptr), 0);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(app.Outputs("xy")), expected);
    for (const std::string& output : app.Outputs("xy")) {
        RunResult info = JobInfo(output);
        EXPECT_EQ(info.status, 0) << output << "\n" << info.out << info.err;
        EXPECT_NE(info.out.find("Total: 3 pages"), std::string::npos) << output << "\n" << info.out;
    }
}

// file:// printers write only below the directories the server's
// file-directories option names, wherever their path leads; a job on any
// other (a printer added on the web page or over IPP, or brought back by
// the state file) ends with the reason and writes nothing.
TEST_F(PrinterAppDevice, FileDevicesOnlyWriteWhereTheAdministratorAllowed) {
    fs::create_directories(work / "allowed/sub");
    fs::create_directories(work / "other");
    fs::create_symlink(work / "other", work / "allowed/link");
    app.serverOptions = {"file-directories=" + (work / "allowed")};
    ASSERT_EQ(app.Start(), "");
    const std::string notAllowed = " is not one file:// printers may write to (the server's -o file-directories)";
    struct Case {
        const char* name;
        std::string dir, message;  // message: the job's when it ends it, "" when it prints
    };
    const Case cases[] = {
        {"sub", work / "allowed/sub", ""},
        {"other", work / "other", "The directory " + (work / "other") + notAllowed},
        {"link", work / "allowed/link", "The directory " + (work / "allowed/link") + notAllowed},
        {"dotdot", work / "allowed/../other", "The directory " + (work / "allowed/../other") + notAllowed},
    };
    for (const Case& c : cases) {
        RunResult added = app.Command({"add", "-d", c.name, "-v", "file://" + c.dir, "-m", "zelnor_xy100"});
        ASSERT_EQ(added.status, 0) << c.name << "\n" << added.err;
        JobEnd end = app.Print(c.name, pdf, "application/pdf", {}, "Job");
        EXPECT_EQ(end.state, c.message.empty() ? "completed" : "aborted") << c.name << "\n" << end.log;
        if (!c.message.empty()) {
            EXPECT_EQ(end.message, c.message) << c.name;
        }
    }
    EXPECT_EQ(Names(ListDir(work / "allowed/sub")), std::vector<std::string>{"1-Job.prn"});
    EXPECT_TRUE(fs::is_empty(work / "other"));

    // Without the option no directory is allowed: the printer the state
    // file brings back ends its job.
    app.Stop();
    app.serverOptions = {"file-directories="};
    ASSERT_EQ(app.Start(), "");
    JobEnd end = app.Print("sub", pdf, "application/pdf", {}, "Refused");
    EXPECT_EQ(end.state, "aborted") << end.log;
    EXPECT_EQ(end.message, "file:// printers are off: the server was started without -o file-directories");
    EXPECT_EQ(Names(ListDir(work / "allowed/sub")), std::vector<std::string>{"1-Job.prn"});
}

// A connection that drops in the middle of a job: the job goes again,
// whole, over a new connection.
TEST_F(PrinterAppDevice, SocketDeviceSendsTheWholeJobAgainAfterADroppedConnection) {
    RawPrinter printer({{RawPrinter::Act::DropAfter, 4096}, {RawPrinter::Act::ReadAll}});
    printer.Listen();
    ASSERT_EQ(app.Start(), "");
    ASSERT_EQ(AddSocketPrinter(app, "raw", printer), "");
    JobEnd end = app.Print("raw", pdf, "application/pdf", {}, "Again");
    ASSERT_EQ(end.state, "completed") << end.log << app.Log();
    ASSERT_TRUE(WaitUntil([&] { return printer.Ended() == 2; }));
    std::vector<std::string> received = printer.Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].size(), 4096u);
    EXPECT_TRUE(received[1].starts_with(received[0]));
    RunResult info = Inspect(work, received[1]);
    EXPECT_EQ(info.status, 0) << info.out << info.err;
    EXPECT_NE(info.out.find("Total: 3 pages"), std::string::npos) << info.out;
    EXPECT_NE(app.Log().find("dropped"), std::string::npos);
    EXPECT_EQ(app.LeftoverFiles(), std::vector<std::string>{});
}

// Cancel ends a job on a socket printer whether the printer reads on (it
// gets a well-formed cancelled job) or stopped reading (the connection is
// given up); nothing is left behind and the printer takes the next job.
TEST_F(PrinterAppDevice, CancelEndsASocketJobWhateverThePrinterDoes) {
    std::string longPdf = MakeTestPdf(work.path(), "long.pdf", 200);
    WriteFileBytes(work / "noise.pdf", NoisePdf());
    struct Case {
        const char* what;
        RawPrinter::Act act;
        std::string file;
    };
    const Case cases[] = {
        {"a printer that reads on", RawPrinter::Act::ReadAll, longPdf},
        {"a printer that stopped reading", RawPrinter::Act::StallAfter, work / "noise.pdf"},
    };
    for (const Case& c : cases) {
        PrinterApp app;
        // A printer that takes nothing for 2 s has stopped reading.
        app.serverOptions = {kNoStatus, "device-stall-seconds=2"};
        RawPrinter printer({{c.act, 16384}, {RawPrinter::Act::ReadAll}});
        printer.Listen();
        ASSERT_EQ(app.Start(), "");
        ASSERT_EQ(AddSocketPrinter(app, "raw", printer), "");
        // Uncollated copies: zxfilter keeps each page in a replay file.
        std::string body = " ATTR name job-name \"Long\"\n ATTR mimeMediaType document-format application/pdf"
                           "\n GROUP job-attributes-tag\n ATTR integer copies 2\n FILE " + c.file +
                           "\n STATUS successful-ok\n EXPECT job-id";
        RunResult submitted = app.Ipptool(app.PrinterUri("raw"), IppRequest("Print", "Print-Job", body));
        ASSERT_EQ(submitted.status, 0) << c.what << "\n" << submitted.out << submitted.err << app.Log();
        ASSERT_TRUE(WaitUntil([&] {
            std::vector<std::string> got = printer.Received();
            return !got.empty() && got[0].size() >= 16384;
        })) << c.what;
        Cancel(app, "raw", 1);
        JobEnd end = WaitForEnd(app, "raw", 1);
        EXPECT_EQ(end.state, "canceled") << c.what << "\n" << end.log << app.Log();
        EXPECT_EQ(app.LeftoverFiles(), std::vector<std::string>{}) << c.what;
        // The connection ends either way.
        printer.Release();
        ASSERT_TRUE(WaitUntil([&] { return printer.Ended() == 1; })) << c.what;
        std::string job = printer.Received()[0];
        if (c.act == RawPrinter::Act::ReadAll) {
            // Well-formed: whole, or cut at a page as zxfilter ends a
            // cancelled job (zxjobinfo then says so and nothing else).
            RunResult info = Inspect(work, job);
            EXPECT_TRUE(info.status == 0 || info.out.find("\nCancelled:") != std::string::npos)
                << c.what << "\n" << info.out << info.err;
            EXPECT_TRUE(EndsWithTrailerOf(job, "Long")) << c.what;
            EXPECT_EQ(info.out.find("Page 400:"), std::string::npos) << "the job ran to its end";
        } else {
            EXPECT_NE(app.Log().find("took no more of it"), std::string::npos) << c.what;
        }
        end = app.Print("raw", pdf, "application/pdf", {}, "Next");
        EXPECT_EQ(end.state, "completed") << c.what << "\n" << end.log;
        ASSERT_TRUE(WaitUntil([&] { return printer.Ended() == 2; })) << c.what;
        EXPECT_EQ(Inspect(work, printer.Received()[1]).status, 0) << c.what;
    }
}

// A printer that cannot be reached: the printer shows offline (not
// stopped) and the job says what it waits for, and prints once the printer
// answers; after the server's device-retry-seconds the job ends with the
// reason.
TEST_F(PrinterAppDevice, UnreachableSocketPrinterShowsOfflineAndTheJobWaitsABoundedTime) {
    RawPrinter printer({{RawPrinter::Act::ReadAll}});
    ASSERT_EQ(app.Start(), "");
    ASSERT_EQ(AddSocketPrinter(app, "raw", printer), "");
    int id = app.Submit("raw", pdf, "application/pdf", "Waits");
    ASSERT_GT(id, 0);
    const std::string waiting = "Waiting for the printer at 127.0.0.1:" + std::to_string(printer.port());
    // "offline" and what it waits for meanwhile.
    const std::string offline = "printer-state-reasons (1setOf keyword) = offline,offline-report,connecting-to-device";
    JobEnd status;
    std::string state;
    ASSERT_TRUE(WaitUntil([&] {
        status = app.JobStatus("raw", id);
        state = PrinterState(app, "raw");
        return status.message.starts_with(waiting) && state.find(offline) != std::string::npos;
    })) << status.log << state;
    EXPECT_EQ(status.state, "processing");
    EXPECT_NE(status.message.find("Connection refused"), std::string::npos) << status.message;
    // Stopped while the job waits for it, but never paused: the job goes
    // on by itself once the printer is back.
    EXPECT_NE(state.find("printer-state (enum) = stopped"), std::string::npos) << state;
    EXPECT_EQ(state.find("paused"), std::string::npos) << state;
    printer.Listen();
    JobEnd end = WaitForEnd(app, "raw", id);
    EXPECT_EQ(end.state, "completed") << end.log << app.Log();
    // What it waited for is over.
    EXPECT_EQ(end.message.find("Waiting for the printer"), std::string::npos) << end.log;
    EXPECT_EQ(PrinterState(app, "raw").find("offline"), std::string::npos);
    ASSERT_TRUE(WaitUntil([&] { return printer.Ended() == 1; }));
    EXPECT_EQ(Inspect(work, printer.Received()[0]).status, 0);

    // With no time to wait the job ends at once, with the reason.
    RawPrinter absent({});
    PrinterApp quick;
    quick.serverOptions = {kNoStatus, "device-retry-seconds=0"};
    ASSERT_EQ(quick.Start(), "");
    ASSERT_EQ(AddSocketPrinter(quick, "raw", absent), "");
    end = quick.Print("raw", pdf, "application/pdf", {}, "Unreachable");
    EXPECT_EQ(end.state, "aborted") << end.log;
    EXPECT_TRUE(end.message.starts_with("The printer at 127.0.0.1:" + std::to_string(absent.port()) +
                                        " cannot be reached: Connection refused (1 attempt in "))
        << end.log;
    EXPECT_NE(PrinterState(quick, "raw").find("printer-state-reasons (1setOf keyword) = offline,offline-report\n"),
              std::string::npos)
        << PrinterState(quick, "raw");
}

// zxjobinfo's report of each job the simulator kept, in order.
std::vector<std::string> KeptJobs(const SimulatedPrinter& sim) {
    std::vector<std::string> reports;
    for (const std::string& path : sim.Jobs()) {
        RunResult info = JobInfo(path);
        EXPECT_EQ(info.status, 0) << path << "\n" << info.out << info.err;
        reports.push_back(info.out);
    }
    return reports;
}

// A simulator started with `options` and a server of its own (status
// monitored) with the socket:// printer "sim" on it.
struct SocketOnSimulator {
    SocketOnSimulator(const fs::path& dir, const std::vector<std::string>& options,
                      std::vector<std::string> serverOptions = {})
        : sim(ZXPRINTER_SIM_PATH, dir / "sim", options) {
        app.serverOptions = std::move(serverOptions);
    }
    std::string Start() {
        if (std::string error = sim.Start(); !error.empty()) return error;
        if (std::string error = app.Start(); !error.empty()) return error;
        RunResult added = app.Command({"add", "-d", "sim", "-v", sim.Uri(), "-m", "zelnor_xy100"});
        return added.status == 0 ? std::string() : added.err + added.out;
    }
    SimulatedPrinter sim;
    PrinterApp app;
};

// What the device said while a job waited is gone once it completed.
void ExpectCleanEnd(const JobEnd& end) {
    EXPECT_EQ(end.state, "completed") << end.log;
    EXPECT_EQ(end.message.find("Waiting"), std::string::npos) << end.log;
    EXPECT_EQ(end.message.find("again"), std::string::npos) << end.log;
    EXPECT_EQ(end.reasons.find("printer-stopped"), std::string::npos) << end.log;
}

// Jobs queued for one socket printer: each is a job of its own on the
// device PAPPL keeps open, and each prints once, whole, in order; none
// keeps what the device said while it waited.
TEST_F(PrinterAppDevice, QueuedSocketJobsEachPrintOnceInOrder) {
    struct Case {
        const char* what;
        int jobs;
        bool paperOut;  // submitted while the tray is empty, then paper loaded
    };
    const Case cases[] = {{"three back to back", 3, false}, {"twenty while the paper is out", 20, true}};
    const std::string one = MakeTestPdf(work.path(), "one.pdf", 1);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SocketOnSimulator printer(work / std::to_string(++n), {});
        ASSERT_EQ(printer.Start(), "");
        if (c.paperOut) {
            ASSERT_EQ(printer.sim.Control("paper-out"), "OK");
        }
        std::vector<int> ids;
        for (int i = 1; i <= c.jobs; ++i) {
            ids.push_back(printer.app.Submit("sim", one, "application/pdf", "Queued " + std::to_string(i)));
            ASSERT_GT(ids.back(), 0);
        }
        if (c.paperOut) {
            ASSERT_TRUE(WaitUntil([&] { return printer.sim.Status()["waiting"] == "true"; })) << printer.sim.Log();
            ASSERT_EQ(printer.sim.Control("load-paper"), "OK");
        }
        for (int id : ids) {
            JobEnd end = WaitForEnd(printer.app, "sim", id);
            ExpectCleanEnd(end);
            EXPECT_NE(end.log.find("job-impressions-completed (integer) = 1\n"), std::string::npos) << end.log;
        }
        std::vector<std::string> kept = KeptJobs(printer.sim);
        ASSERT_EQ(kept.size(), ids.size()) << printer.sim.Log();
        for (std::size_t i = 0; i < kept.size(); ++i) {
            EXPECT_NE(kept[i].find("@PJL JOB NAME=\"" + PrinterJobTitle(ids[i], "Queued " + std::to_string(i + 1)) + "\""),
                      std::string::npos)
                << kept[i];
            EXPECT_NE(kept[i].find("Total: 1 pages"), std::string::npos) << kept[i];
        }
        EXPECT_EQ(printer.sim.Status()["pages"], std::to_string(c.jobs));
    }
}

// The sides of `pdf` as the application renders them (on a file:// printer
// of its own), by the simulator's checksum, and the job's bytes.
struct Reference {
    std::string job;
    std::vector<std::string> sides;
};
Reference RenderedSides(PrinterApp& app, const std::string& pdf, const std::string& name,
                        const std::vector<JobAttr>& attrs = {}) {
    Reference reference;
    EXPECT_EQ(app.AddPrinter("file"), "");
    JobEnd end = app.Print("file", pdf, "application/pdf", attrs, name);
    EXPECT_EQ(end.state, "completed") << end.log;
    std::vector<std::string> outputs = app.Outputs("file");
    if (outputs.empty()) return reference;
    reference.job = ReadFileBytes(outputs.back());
    for (const DecodedPage& page : ParseJob(reference.job).pages) reference.sides.push_back(SideChecksumOf(page.pixels));
    return reference;
}

std::vector<std::string> Checksums(const std::vector<PrintedSide>& sides) {
    std::vector<std::string> checksums;
    for (const PrintedSide& side : sides) checksums.push_back(side.checksum);
    return checksums;
}

// Where the page headers of a job stand.
std::vector<std::size_t> PageOffsets(const std::string& job) {
    const std::string mark("PwgRaster\0", 10);
    std::vector<std::size_t> offsets;
    for (std::size_t at = job.find(mark); at != std::string::npos; at = job.find(mark, at + 1)) offsets.push_back(at);
    return offsets;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Dropped connections: the job goes on from the first side the printer has
// not reported printed, so that each of its six sides comes out once, in
// order, across the cut jobs; the resends are spaced 1, 2, 4 s apart.
TEST_F(PrinterAppDevice, DroppedSocketJobPrintsEachSideOnce) {
    const std::string six = MakeTestPdf(work.path(), "six.pdf", 6);
    Reference reference;
    {
        PrinterApp renderer;
        ASSERT_EQ(renderer.Start(), "");
        reference = RenderedSides(renderer, six, "Dropped");
    }
    ASSERT_EQ(reference.sides.size(), 6u);
    ASSERT_EQ(std::set<std::string>(reference.sides.begin(), reference.sides.end()).size(), 6u) << "sides alike";
    const std::vector<std::size_t> pages = PageOffsets(reference.job);
    ASSERT_EQ(pages.size(), 6u);
    const std::string inPage2 = std::to_string((pages[1] + pages[2]) / 2);
    const std::string inPage3 = std::to_string((pages[2] + pages[3]) / 2);
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::size_t drops;
    };
    const Case cases[] = {
        {"a drop as page 3 begins", {"--drop-at-page", "3"}, 1},
        {"a drop inside page 3", {"--drop-at-byte", inPage3}, 1},
        {"three drops", {"--drop-at-byte", inPage2, "--drop-times", "3"}, 3},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SocketOnSimulator printer(work / std::to_string(++n), c.options);
        ASSERT_EQ(printer.Start(), "");
        JobEnd end = printer.app.Print("sim", six, "application/pdf", {}, "Dropped");
        ExpectCleanEnd(end);
        EXPECT_NE(end.log.find("job-impressions-completed (integer) = 6\n"), std::string::npos) << end.log;
        EXPECT_EQ(Checksums(printer.sim.PrintedSides()), reference.sides) << printer.sim.Log();
        const std::string log = printer.app.Log();
        EXPECT_EQ(Count(log, "Connected to the printer at"), c.drops + 1) << log;
        std::size_t at = 0;
        for (std::size_t i = 1; i <= c.drops; ++i) {
            const std::string resend = "connecting again in " + std::to_string(1 << (i - 1)) + " s (resend " +
                                       std::to_string(i) + ")";
            at = log.find(resend, at);
            ASSERT_NE(at, std::string::npos) << resend << "\n" << log;
        }
    }
}

// A two-sided job goes on from a front side: a drop as the back of sheet 2
// begins prints that sheet again whole (its front twice), and every sheet
// after it once, fronts on fronts.
TEST_F(PrinterAppDevice, DroppedTwoSidedJobGoesOnFromAFrontSide) {
    const std::string six = MakeTestPdf(work.path(), "six.pdf", 6);
    const std::vector<JobAttr> twoSided = {{"keyword", "sides", "two-sided-long-edge"}};
    Reference reference;
    {
        PrinterApp renderer;
        ASSERT_EQ(renderer.Start(), "");
        reference = RenderedSides(renderer, six, "Sheets", twoSided);
    }
    ASSERT_EQ(reference.sides.size(), 6u);
    SocketOnSimulator printer(work.path(), {"--drop-at-page", "4"});
    ASSERT_EQ(printer.Start(), "");
    JobEnd end = printer.app.Print("sim", six, "application/pdf", twoSided, "Sheets");
    ExpectCleanEnd(end);
    const std::vector<std::string>& r = reference.sides;
    EXPECT_EQ(Checksums(printer.sim.PrintedSides()), (std::vector<std::string>{r[0], r[1], r[2], r[2], r[3], r[4], r[5]}))
        << printer.sim.Log();
    EXPECT_NE(end.log.find("job-impressions-completed (integer) = 6\n"), std::string::npos) << end.log;
    std::vector<std::string> kept = KeptJobs(printer.sim);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].find("@PJL SET DUPLEX=ON"), std::string::npos) << kept[0];
    EXPECT_NE(kept[0].find("Total: 4 pages"), std::string::npos) << kept[0];
}

// A printer that reports nothing gets the job again whole after a drop; the
// job then says that pages may repeat.
TEST_F(PrinterAppDevice, DroppedJobWithoutReportsSaysPagesMayRepeat) {
    SocketOnSimulator printer(work.path(), {"--drop-at-page", "2", "--no-status"});
    ASSERT_EQ(printer.Start(), "");
    JobEnd end = printer.app.Print("sim", pdf, "application/pdf", {}, "Repeats");
    EXPECT_EQ(end.state, "completed") << end.log;
    EXPECT_NE(end.message.find("pages may have printed twice"), std::string::npos) << end.log;
    EXPECT_EQ(printer.sim.PrintedSides().size(), 4u) << printer.sim.Log();  // the first side twice
    std::vector<std::string> kept = KeptJobs(printer.sim);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].find("Total: 3 pages"), std::string::npos) << kept[0];
}

// Only the job's own end counts, with a count that can be right: another
// host's END (NAME="FOREIGN JOB" PAGES=99) ends nothing, and a PAGES= of
// 0, 2 (fewer than the sides it reported), 999999999 or abc gives way to
// the job's own count, with a warning naming it.
TEST_F(PrinterAppDevice, OnlyTheJobsOwnPlausibleEndCounts) {
    struct Case {
        std::vector<std::string> options;
        std::string warning;  // "": none
        std::string title = "Counted";
    };
    const Case cases[] = {
        {{"--foreign-job-end-at-page", "1", "--page-time", "300"}, ""},
        // The other host's job has the same title: the job's number tells them apart.
        {{"--foreign-job-end-at-page", "1", "--page-time", "300"}, "", "FOREIGN JOB"},
        {{"--job-end-pages", "0"}, "PAGES=0 is fewer than the 3 sides"},
        {{"--job-end-pages", "2"}, "PAGES=2 is fewer than the 3 sides"},
        {{"--job-end-pages", "999999999"}, "PAGES=999999999 is more than the 3 sides sent"},
        {{"--job-end-pages", "abc"}, "PAGES=abc is not a page count"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.back() + " " + c.title);
        SocketOnSimulator printer(work / std::to_string(++n), c.options);
        ASSERT_EQ(printer.Start(), "");
        JobEnd end = printer.app.Print("sim", pdf, "application/pdf", {}, c.title);
        // Completed only once the printer had printed all of it.
        const std::size_t printed = printer.sim.PrintedSides().size();
        EXPECT_EQ(end.state, "completed") << end.log;
        EXPECT_EQ(printed, 3u);
        EXPECT_NE(end.log.find("job-impressions-completed (integer) = 3\n"), std::string::npos) << end.log;
        const std::string log = printer.app.Log();
        if (c.warning.empty()) {
            EXPECT_EQ(log.find("reports the job's end with"), std::string::npos) << log;
        } else {
            EXPECT_NE(log.find("reports the job's end with " + c.warning), std::string::npos) << log;
        }
    }
}

// A cancelled job ends well-formed at a printer that still reads, however
// slowly (seconds a page, longer than the old wait): sending stops at a
// page and zxfilter's cancelled end follows, also when the rest of the job
// waits in the application; a printer that stopped reading is given up
// after device-stall-seconds, with or without its reports. Impressions are
// the sides that came out.
TEST_F(PrinterAppDevice, CancelledSocketJobEndsWellFormedAtThePrinter) {
    WriteFileBytes(work / "noise.pdf", NoisePdf());
    struct Case {
        const char* what;
        std::vector<std::string> options;
        bool stalls;
    };
    const Case cases[] = {
        {"a slow printer", {"--page-time", "4000"}, false},
        {"a printer that stopped reading", {"--stall-at-byte", "300000"}, true},
        {"one that stopped reading and reports nothing", {"--stall-at-byte", "300000", "--no-status"}, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SocketOnSimulator printer(work / std::to_string(++n), c.options,
                                  c.stalls ? std::vector<std::string>{"device-stall-seconds=2"}
                                           : std::vector<std::string>{});
        ASSERT_EQ(printer.Start(), "");
        // Four uncollated copies of a page of noise: far more than the
        // buffers on the way hold.
        std::string body = " ATTR name job-name \"Noise\"\n ATTR mimeMediaType document-format application/pdf"
                           "\n GROUP job-attributes-tag\n ATTR integer copies 4\n FILE " + (work / "noise.pdf") +
                           "\n STATUS successful-ok\n EXPECT job-id";
        RunResult submitted =
            printer.app.Ipptool(printer.app.PrinterUri("sim"), IppRequest("Print", "Print-Job", body));
        ASSERT_EQ(submitted.status, 0) << submitted.out << submitted.err;
        if (c.stalls) {
            ASSERT_TRUE(WaitUntil([&] { return printer.sim.Log().find("stops reading at byte") != std::string::npos; }))
                << printer.sim.Log();
        } else {
            ASSERT_TRUE(WaitUntil([&] { return !printer.sim.PrintedSides().empty(); })) << printer.sim.Log();
        }
        Cancel(printer.app, "sim", 1);
        JobEnd end = WaitForEnd(printer.app, "sim", 1);
        EXPECT_EQ(end.state, "canceled") << end.log;
        const std::size_t printed = printer.sim.PrintedSides().size();
        EXPECT_NE(end.log.find("job-impressions-completed (integer) = " + std::to_string(printed) + "\n"),
                  std::string::npos)
            << end.log;
        if (c.stalls) {
            EXPECT_NE(printer.app.Log().find("took no more of it for 2 s"), std::string::npos) << printer.app.Log();
            continue;
        }
        EXPECT_LT(printed, 4u);
        ASSERT_TRUE(WaitUntil([&] { return printer.sim.Jobs().size() == 1; })) << printer.sim.Log();
        RunResult info = JobInfo(printer.sim.Jobs()[0]);
        EXPECT_NE(info.out.find("\nCancelled:"), std::string::npos) << info.out << info.err;
        EXPECT_EQ(Count(info.out, "\nPage "), printed) << info.out;
        EXPECT_TRUE(EndsWithTrailerOf(ReadFileBytes(printer.sim.Jobs()[0]), "Noise"));
        EXPECT_NE(printer.sim.Log().find("(cancelled by its sender)"), std::string::npos) << printer.sim.Log();
    }
}

}  // namespace
