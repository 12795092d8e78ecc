// A status session against a printer that a test thread plays over a
// socket pair: the opening echo as the barrier for job events, replies
// applied while waiting, the job's end through a stopped printer, silence,
// a connection that closes, and exchanges held back by a printer that does
// not read.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cups-test-support.h"
#include "status-session.h"
#include "unique-handle.h"

namespace {

using namespace std::chrono_literals;
using zxpjl::StatusSession;

// Each test gives a FakePrinter a script, drives a StatusSession on the other end of the
// connection from its own thread, and compares the session's state and the Recorder's events with
// what the script said. A script usually reads one exchange, takes the token from its echo line,
// and sends that token back after its replies; Begin and Query return true once it arrives. The
// two threads share captured variables: atomics steer a script while it runs, and plain strings a
// script fills are read only after Join.
const std::string kUel = "\033%-12345X";
const std::string kReady = "@PJL INFO STATUS\r\nCODE=10001\r\nDISPLAY=\"READY\"\r\nONLINE=TRUE\r\n\f";
// CYAN has no number on purpose: the session is expected to keep such a toner in the list with
// percent -1.
const std::string kToners =
    "@PJL INFO CONFIG\r\nTONER [2 ENUMERATED]\r\n\tBLACK=80\r\n\tCYAN=UNKNOWN\r\n\f";

// `online` is independent of `code`, so a case can combine the ready code 10001 with ONLINE=FALSE.
std::string Device(int code, const std::string& display, bool online) {
    return "@PJL USTATUS DEVICE\r\nCODE=" + std::to_string(code) + "\r\nDISPLAY=\"" + display +
           "\"\r\nONLINE=" + (online ? "TRUE" : "FALSE") + "\r\n\f";
}

std::string JobEnd(const std::string& name, int pages) {
    return "@PJL USTATUS JOB\r\nEND\r\nNAME=\"" + name + "\"\r\nPAGES=" + std::to_string(pages) + "\r\n\f";
}

std::string Echo(const std::string& token) { return "@PJL ECHO " + token + "\r\n\f"; }

// What the listener was told, in order.
class Recorder : public zxpjl::StatusListener {
public:
    // The display text is left out of the line, so a change of text alone shows up as the previous
    // line repeated. An unknown toner level prints as -1.
    void StatusChanged(const zxpjl::PrinterStatus& status) override {
        std::string line = "status " + std::to_string(status.code) + (status.online ? " online" : " offline");
        for (const zxpjl::TonerLevel& toner : status.toners) line += " " + toner.color + "=" + std::to_string(toner.percent);
        events.push_back(line);
    }
    void PagePrinted(long page) override { events.push_back("page " + std::to_string(page)); }
    void JobEnded(std::optional<long> pages) override {
        // "?" stands for an END whose page count could not be read, which keeps it distinct from
        // "end 0".
        events.push_back("end " + (pages ? std::to_string(*pages) : std::string("?")));
    }
    std::vector<std::string> events;
};

// The printer's end of the connection, played by a thread of the test.
class FakePrinter {
public:
    FakePrinter() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) ADD_FAILURE() << "socketpair";
        driver_.reset(fds[0]);
        printer_.reset(fds[1]);
    }
    ~FakePrinter() {
        // A failed ASSERT leaves the test before its Join, and destroying a joinable std::thread
        // terminates the process. Joining in the destructor body also keeps the socket and buffer
        // alive until the script is done with them.
        if (thread_.joinable()) thread_.join();
    }

    int driverFd() const { return driver_.get(); }

    // Runs `script` on the printer's thread.
    void Play(std::function<void(FakePrinter&)> script) {
        // The script is moved into the thread's own lambda, so the caller's copy may go away, but
        // what it captured by reference must outlive the thread. A second Play needs a Join first,
        // because assigning to a joinable std::thread terminates the process.
        thread_ = std::thread([this, script = std::move(script)] { script(*this); });
    }
    // Besides waiting, this makes the script's writes to captured plain variables visible to the
    // test's thread.
    void Join() { thread_.join(); }

    // Reads up to the end of the next exchange (its echo line and closing
    // UEL); returns the exchange and sets `token` to its echo token. ""
    // when the connection ended first.
    std::string ReadExchange(std::string& token) {
        // A stream keeps no message boundaries, so the search starts again over everything
        // received after each read, until one exchange is complete. On "" the token keeps its
        // former value.
        for (;;) {
            std::size_t echo = received_.find("@PJL ECHO ");
            if (echo != std::string::npos) {
                std::size_t lineEnd = received_.find("\r\n", echo);
                // The line end and the closing UEL may arrive in separate reads. Only the length
                // is checked here, so the tests compare the returned text where the UEL matters.
                if (lineEnd != std::string::npos && received_.size() >= lineEnd + 2 + kUel.size()) {
                    std::size_t end = lineEnd + 2 + kUel.size();
                    // "@PJL ECHO " is 10 characters long. In "@PJL ECHO zx-7-1" followed by CR LF,
                    // with echo at 0, lineEnd is 16 and the token is the 6 characters from 10 on,
                    // "zx-7-1"; with the 9-byte UEL, end is 27.
                    token = received_.substr(echo + 10, lineEnd - echo - 10);
                    std::string exchange = received_.substr(0, end);
                    // Bytes after the UEL stay for the next call, since a read may already hold
                    // the start of another exchange.
                    received_.erase(0, end);
                    return exchange;
                }
            }
            if (!ReadSome()) return {};
        }
    }
    std::string ReadExchange() {
        std::string token;
        return ReadExchange(token);
    }

    // Reads exactly `count` bytes.
    std::string ReadBytes(std::size_t count) {
        // ReadSome may bring in more than `count`; the surplus stays in received_, where a
        // following ReadExchange finds it. The result is shorter than `count` only when reading
        // ended first.
        while (received_.size() < count) {
            if (!ReadSome()) break;
        }
        std::string bytes = received_.substr(0, count);
        received_.erase(0, bytes.size());
        return bytes;
    }

    void Say(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // One send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write
            // to a closed connection into an error return, where SIGPIPE would otherwise kill the
            // whole test process.
            ssize_t n = ::send(printer_.get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    void Hangup() { printer_.reset(); }
    int printerFd() const { return printer_.get(); }

private:
    // A closed peer makes poll report the descriptor and recv return 0, so a close, an error and a
    // full minute without data all come back as false.
    bool ReadSome() {
        pollfd entry{printer_.get(), POLLIN, 0};
        if (::poll(&entry, 1, 60000) <= 0) return false;  // the test's bound, not a timing assumption
        char buffer[4096];
        ssize_t n = ::recv(printer_.get(), buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        received_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    UniqueFd driver_;
    UniqueFd printer_;
    // Bytes read from the driver's end but not yet handed to the script.
    std::string received_;
    std::thread thread_;
};

TEST(StatusSessionTest, BeginTurnsOnStatusAndTakesTheAnswers) {
    FakePrinter printer;
    std::string exchange;
    printer.Play([&](FakePrinter& p) {
        std::string token;
        exchange = p.ReadExchange(token);
        p.Say(kReady + kToners + Echo(token));
    });
    Recorder recorder;
    StatusSession session(printer.driverFd(), recorder);
    ASSERT_TRUE(session.Begin(30s, {}));
    printer.Join();
    EXPECT_TRUE(session.beginAnswered());
    // The order matters: the echo request comes last, so its answer shows that the requests before
    // it have been dealt with. The token is matched only up to the process id, as the number after
    // it is not this test's concern.
    EXPECT_NE(exchange.find("@PJL USTATUS DEVICE=ON\r\n@PJL USTATUS JOB=ON\r\n@PJL USTATUS PAGE=ON\r\n"
                            "@PJL INFO STATUS\r\n@PJL INFO CONFIG\r\n@PJL ECHO zx-" +
                            std::to_string(::getpid()) + "-"),
              std::string::npos)
        << exchange;
    // The 6 is the length of "@PJL" with its CR LF.
    EXPECT_EQ(exchange.substr(0, kUel.size() + 6), kUel + "@PJL\r\n");
    EXPECT_EQ(session.status().code, 10001);
    EXPECT_EQ(session.status().display, "READY");
    EXPECT_EQ(session.status().meaning.condition, zxpjl::Condition::kReady);
    // ASSERT rather than EXPECT, because the next check indexes the second toner.
    ASSERT_EQ(session.status().toners.size(), 2u);
    EXPECT_EQ(session.status().toners[1].percent, -1);
    // Each reply that changes something is reported by itself: the first event has no toners yet,
    // and the second adds them to the status already known.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"status 10001 online", "status 10001 online BLACK=80 CYAN=-1"}));
}

TEST(StatusSessionTest, EarlierJobsEventsBeforeTheEchoAreIgnoredButTheirStatusCounts) {
    FakePrinter printer;
    std::atomic<bool> begun{false};
    printer.Play([&](FakePrinter& p) {
        std::string token;
        p.ReadExchange(token);
        // An earlier job on this connection ends, the tray runs empty, and
        // an echo that is not the session's comes, all before the answer.
        p.Say("@PJL USTATUS PAGE\r\n2\r\n\f" + JobEnd("old", 2) + Device(41213, "TRAY 1 EMPTY", false) +
              Echo("zx-0-0") + Device(10001, "READY", true) + Echo(token));
        // Holding these events back until Begin has returned keeps the END from being read
        // together with the echo, which would make the jobEnded check after Begin depend on
        // timing.
        WaitUntil([&] { return begun.load(); });
        p.Say("@PJL USTATUS JOB\r\nSTART\r\nNAME=\"new\"\r\n\f@PJL USTATUS PAGE\r\n1\r\n\f" + JobEnd("new", 1) +
              JobEnd("later", 5));
    });
    Recorder recorder;
    StatusSession session(printer.driverFd(), recorder);
    ASSERT_TRUE(session.Begin(30s, {}));
    EXPECT_FALSE(session.jobEnded());
    begun = true;
    // A closed connection also ends this wait, so the jobEnded check further down is what tells
    // the two outcomes apart.
    ASSERT_TRUE(WaitUntil([&] { return !session.ReadAvailable() || session.jobEnded(); }));
    printer.Join();
    EXPECT_TRUE(session.jobEnded());
    EXPECT_EQ(session.jobPages(), 1);
    // Nothing of "old" appears, though the status sent between its events does. The END of "later"
    // follows in the same write and must change neither the page count nor this list.
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"status 41213 offline", "status 10001 online", "page 1", "end 1"}));
}

TEST(StatusSessionTest, AnEchoAfterBeginGaveUpStillOpensTheJob) {
    FakePrinter printer;
    std::atomic<bool> beginReturned{false};
    printer.Play([&](FakePrinter& p) {
        std::string token;
        p.ReadExchange(token);
        // The echo is withheld until Begin has given up, so Begin cannot see it however the
        // threads are scheduled.
        WaitUntil([&] { return beginReturned.load(); });
        p.Say(JobEnd("old", 3) + Echo(token) + JobEnd("this", 4));
    });
    Recorder recorder;
    StatusSession session(printer.driverFd(), recorder);
    EXPECT_FALSE(session.Begin(0ms, {}));
    // With no time allowed, Begin may leave part of its exchange unsent. The script answers only a
    // complete exchange, so the rest has to go out first.
    ASSERT_TRUE(session.Flush(30s, {}));
    beginReturned = true;
    // The script may already be answering by now, but the session has not been asked to read
    // since, so the echo cannot count yet.
    EXPECT_FALSE(session.beginAnswered());
    ASSERT_TRUE(WaitUntil([&] { return !session.ReadAvailable() || session.jobEnded(); }));
    printer.Join();
    EXPECT_TRUE(session.beginAnswered());
    EXPECT_EQ(session.jobPages(), 4);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"end 4"}));
}

TEST(StatusSessionTest, StatusChangedOnlyWhenSomethingChanged) {
    FakePrinter printer;
    printer.Play([&](FakePrinter& p) {
        std::string token;
        p.ReadExchange(token);
        const std::string timed = "@PJL USTATUS TIMED\r\nCODE=10001\r\nDISPLAY=\"READY\"\r\nONLINE=TRUE\r\n\f";
        p.Say(kReady + timed + timed + kToners + kToners + Device(10006, "TONER LOW", true) + timed +
              "@PJL USTATUS TIMED\r\nCODE=10001\r\nDISPLAY=\"BEREIT\"\r\nONLINE=TRUE\r\n\f" + Echo(token));
    });
    Recorder recorder;
    StatusSession session(printer.driverFd(), recorder);
    ASSERT_TRUE(session.Begin(30s, {}));
    printer.Join();
    // Of the nine messages before the echo, five change something: the first ready status, the
    // first toner list, code 10006, the return to 10001, and the new display text. The last two
    // events look alike because the Recorder leaves out the display.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"status 10001 online", "status 10001 online BLACK=80 CYAN=-1",
                                                         "status 10006 online BLACK=80 CYAN=-1",
                                                         "status 10001 online BLACK=80 CYAN=-1",
                                                         "status 10001 online BLACK=80 CYAN=-1"}));
    EXPECT_EQ(session.status().display, "BEREIT");
}

TEST(StatusSessionTest, QueryAsksForPageCountAndId) {
    FakePrinter printer;
    std::string exchange;
    printer.Play([&](FakePrinter& p) {
        std::string token;
        exchange = p.ReadExchange(token);
        p.Say(kReady + kToners + "@PJL INFO PAGECOUNT\r\nPAGECOUNT=1234\r\n\f@PJL INFO ID\r\n\"ZELNOR XY100\"\r\n\f" +
              Echo(token));
    });
    Recorder recorder;
    StatusSession session(printer.driverFd(), recorder);
    // The third argument adds the page count and id requests; the exchange is otherwise the plain
    // status and configuration query.
    ASSERT_TRUE(session.Query(30s, {}, true));
    printer.Join();
    EXPECT_EQ(exchange.find("USTATUS"), std::string::npos);
    EXPECT_NE(exchange.find("@PJL INFO STATUS\r\n@PJL INFO CONFIG\r\n@PJL INFO PAGECOUNT\r\n@PJL INFO ID\r\n"),
              std::string::npos);
    EXPECT_EQ(session.status().pageCount, 1234);
    EXPECT_EQ(session.status().id, "ZELNOR XY100");
    // Only Begin's echo opens the job; the answered echo of a query must not be taken for it.
    EXPECT_FALSE(session.beginAnswered());
}

// A printer that stops printing after the job was sent; WaitJobEnd with no
// silence allowed at all must still wait, for as long as it holds.
struct HoldCase {
    const char* what;
    std::string held;
};

TEST(StatusSessionTest, WaitJobEndWaitsWhilePrintingIsStoppedAndEndsAtTheJobsEnd) {
    // The cases cover both reasons to hold: "door open" is still online and so depends on the
    // code's meaning, while "offline" has the ready code and depends on ONLINE=FALSE alone.
    const HoldCase cases[] = {
        {"paper out", Device(41213, "TRAY 1 EMPTY", false)},
        {"jam", Device(42001, "PAPER JAM", false)},
        {"door open", Device(40021, "DOOR OPEN", true)},
        {"offline", Device(10001, "OFFLINE", false)},
    };
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(c.what);
        FakePrinter printer;
        std::atomic<int> stopChecks{0};
        std::string afterJob;
        printer.Play([&](FakePrinter& p) {
            std::string token;
            p.ReadExchange(token);
            p.Say(kReady + Echo(token));
            // Sent after the echo, so that Begin still finishes on a ready printer and the stop
            // falls after the job has begun.
            p.Say(c.held);
            afterJob = p.ReadExchange(token);
            p.Say(c.held + Echo(token));
            // The session goes on asking `stop` while held; then printing
            // resumes and the job ends in one write.
            int seen = stopChecks.load();
            // Counting starts after the held status was repeated. If `seen` is 2, printing resumes
            // once the count reaches 5, which shows that the session kept waiting although no
            // silence is allowed.
            WaitUntil([&] { return stopChecks.load() >= seen + 3; });
            // READY lifts the hold, and from then on the zero silence limit applies. If END came
            // in a later write, the wait could end as silent before reading it.
            p.Say(Device(10001, "READY", true) + "@PJL USTATUS PAGE\r\n6\r\n\f" + JobEnd("report", 6));
        });
        Recorder recorder;
        StatusSession session(printer.driverFd(), recorder);
        ASSERT_TRUE(session.Begin(30s, {}));
        // The stopped status must be known before WaitJobEnd starts; from a ready status, a limit
        // of 0ms could end the wait at once.
        ASSERT_TRUE(WaitUntil([&] {
            return session.ReadAvailable() &&
                   (session.status().meaning.stopsPrinting || !session.status().online);
        }));
        StatusSession::EndResult result = session.WaitJobEnd(0ms, [&] {
            // This runs on the session's thread while the script reads the counter on the
            // printer's, hence the atomic.
            ++stopChecks;
            return false;
        });
        printer.Join();
        EXPECT_EQ(result, StatusSession::EndResult::kEnded);
        EXPECT_EQ(session.jobPages(), 6);
        EXPECT_EQ(session.status().code, 10001);
        EXPECT_TRUE(session.status().online);
        // The question after the job asks for the status alone, with the echo directly behind it
        // and no configuration request.
        EXPECT_NE(afterJob.find("@PJL INFO STATUS\r\n@PJL ECHO "), std::string::npos) << afterJob;
        // With fewer than two events, size() - 2 would wrap round to a huge index.
        ASSERT_GE(recorder.events.size(), 2u);
        EXPECT_EQ(recorder.events[recorder.events.size() - 2], "page 6");
        EXPECT_EQ(recorder.events.back(), "end 6");
    }
}

TEST(StatusSessionTest, WaitJobEndEndsAtOnceWhenTheEndCameWhileTheJobWasSent) {
    FakePrinter printer;
    printer.Play([&](FakePrinter& p) {
        std::string token;
        p.ReadExchange(token);
        p.Say(kReady + Echo(token) + JobEnd("report", 2));
    });
    Recorder recorder;
    StatusSession session(printer.driverFd(), recorder);
    ASSERT_TRUE(session.Begin(30s, {}));
    printer.Join();
    // The script has finished, so the END is already in the connection. Reading it here makes the
    // next call start with the job ended; nobody is left to answer an exchange.
    ASSERT_TRUE(WaitUntil([&] { return session.ReadAvailable() && session.jobEnded(); }));
    // No exchange goes out and nothing is waited for.
    EXPECT_EQ(session.WaitJobEnd(60s, {}), StatusSession::EndResult::kEnded);
    EXPECT_EQ(session.jobPages(), 2);
}

// Another job's events on the connection (a printer that reports every
// host's jobs) are not this job's: its END ends nothing and the pages
// between its START and END are not counted; this job's END, by the name
// it was sent under, ends it with its PAGES= as it came.
TEST(StatusSessionTest, OnlyTheJobsOwnNameEndsIt) {
    auto start = [](const std::string& name) { return "@PJL USTATUS JOB\r\nSTART\r\nNAME=\"" + name + "\"\r\n\f"; };
    auto page = [](int n) { return "@PJL USTATUS PAGE\r\n" + std::to_string(n) + "\r\n\f"; };
    FakePrinter printer;
    printer.Play([&](FakePrinter& p) {
        std::string token;
        p.ReadExchange(token);
        // The first page counts for "report 7". The foreign END has no START and is ignored; from
        // START to END of "other", pages 1 and 2 are skipped. The next page 2 is this job's again,
        // which gives "page 1", "page 2".
        p.Say(kReady + Echo(token) + start("report 7") + page(1) + JobEnd("FOREIGN JOB", 99) + start("other") +
              page(1) + page(2) + JobEnd("other", 2) + page(2) +
              "@PJL USTATUS JOB\r\nEND\r\nNAME=\"report 7\"\r\nPAGES=abc\r\n\f");
    });
    Recorder recorder;
    StatusSession session(printer.driverFd(), recorder);
    // The name is set before Begin, so it is in place before any job event can arrive.
    session.ExpectJobName("report 7");
    ASSERT_TRUE(session.Begin(30s, {}));
    printer.Join();
    ASSERT_TRUE(WaitUntil([&] { return session.ReadAvailable() && session.jobEnded(); }));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"status 10001 online", "page 1", "page 2", "end ?"}));
    // "abc" is not a number, so the count is empty, yet the job has ended and the text is kept as
    // it came.
    EXPECT_EQ(session.jobPages(), std::nullopt);
    EXPECT_EQ(session.jobPagesText(), "abc");
}

TEST(StatusSessionTest, WaitJobEndGivesUpAfterSilenceOrWhenStopped) {
    FakePrinter printer;
    printer.Play([&](FakePrinter& p) {
        std::string token;
        p.ReadExchange(token);
        p.Say(kReady + Echo(token));
        p.ReadExchange();  // after the job: heard, never answered
        // Takes in what the second WaitJobEnd sends. If nothing came, the limit in ReadSome would
        // still let the thread finish.
        p.ReadExchange();
    });
    Recorder recorder;
    StatusSession session(printer.driverFd(), recorder);
    ASSERT_TRUE(session.Begin(30s, {}));
    EXPECT_EQ(session.WaitJobEnd(50ms, {}), StatusSession::EndResult::kSilent);
    int checks = 0;
    // The second check says stop, long before the 60 seconds are up. The exact count below also
    // shows that `stop` is not asked again after it has said yes.
    EXPECT_EQ(session.WaitJobEnd(60s, [&] { return ++checks == 2; }), StatusSession::EndResult::kStopped);
    EXPECT_EQ(checks, 2);
    EXPECT_FALSE(session.jobEnded());
    printer.Join();
}

TEST(StatusSessionTest, ClosedConnection) {
    {
        // Closed before the answer: Begin fails and says why.
        FakePrinter printer;
        printer.Play([&](FakePrinter& p) {
            p.ReadExchange();
            p.Hangup();
        });
        Recorder recorder;
        StatusSession session(printer.driverFd(), recorder);
        EXPECT_FALSE(session.Begin(30s, {}));
        printer.Join();
        EXPECT_EQ(session.error(), "the printer closed the connection");
        EXPECT_FALSE(session.ReadAvailable());
    }
    {
        // Closed while waiting for the job's end.
        FakePrinter printer;
        printer.Play([&](FakePrinter& p) {
            std::string token;
            p.ReadExchange(token);
            // An empty tray would hold the wait open without a limit, so only the close can end it
            // here.
            p.Say(kReady + Echo(token) + Device(41213, "TRAY 1 EMPTY", false));
            p.ReadExchange();
            p.Hangup();
        });
        Recorder recorder;
        StatusSession session(printer.driverFd(), recorder);
        ASSERT_TRUE(session.Begin(30s, {}));
        EXPECT_EQ(session.WaitJobEnd(60s, {}), StatusSession::EndResult::kClosed);
        printer.Join();
        EXPECT_FALSE(session.error().empty());
    }
    {
        // The job's end and then the close, read together: the end counts.
        FakePrinter printer;
        printer.Play([&](FakePrinter& p) {
            std::string token;
            p.ReadExchange(token);
            p.Say(kReady + Echo(token));
            p.ReadExchange(token);
            // The END is sent in place of the echo answer. The session has to process what it
            // received before it acts on the close, or the result would be kClosed.
            p.Say(JobEnd("report", 3));
            p.Hangup();
        });
        Recorder recorder;
        StatusSession session(printer.driverFd(), recorder);
        ASSERT_TRUE(session.Begin(30s, {}));
        EXPECT_EQ(session.WaitJobEnd(60s, {}), StatusSession::EndResult::kEnded);
        printer.Join();
        EXPECT_EQ(session.jobPages(), 3);
    }
}

TEST(StatusSessionTest, AnExchangeHeldBackByAPrinterThatDoesNotReadGoesOutWhole) {
    FakePrinter printer;
    // Fill the connection with job bytes the printer has not read.
    int small = 4096;
    // A small send buffer lets the connection fill up after little data.
    ASSERT_EQ(::setsockopt(printer.driverFd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    std::string job;
    for (;;) {
        // The letter changes with each 1024 bytes sent, 'a' first, then 'b', and 'a' again after
        // 26 blocks, so lost or reordered blocks show when the two sides are compared.
        std::string chunk(1024, static_cast<char>('a' + job.size() / 1024 % 26));
        ssize_t n = ::send(printer.driverFd(), chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n <= 0) break;
        // A send may take part of the chunk; only the bytes really accepted belong to the expected
        // job.
        job.append(chunk, 0, static_cast<std::size_t>(n));
    }
    // Then byte by byte, until not even one more fits.
    while (::send(printer.driverFd(), "z", 1, MSG_DONTWAIT | MSG_NOSIGNAL) == 1) job += 'z';
    ASSERT_FALSE(job.empty());
    Recorder recorder;
    StatusSession session(printer.driverFd(), recorder);
    // Nothing can be written and no time is given, so the query fails but its exchange stays
    // queued for Flush.
    EXPECT_FALSE(session.Query(0ms, {}));
    EXPECT_TRUE(session.hasUnsent());

    std::string seenJob;
    std::string exchange;
    printer.Play([&](FakePrinter& p) {
        // Reading exactly the job's length leaves the exchange at the front of the buffer, so a
        // stray byte between the two would show up in the comparison.
        seenJob = p.ReadBytes(job.size());
        std::string token;
        exchange = p.ReadExchange(token);
        p.Say(kReady + Echo(token));
    });
    EXPECT_TRUE(session.Flush(60s, {}));
    EXPECT_FALSE(session.hasUnsent());
    ASSERT_TRUE(WaitUntil([&] { return session.ReadAvailable() && session.status().code == 10001; }));
    printer.Join();
    EXPECT_EQ(seenJob, job);
    // Comparing the whole text proves that the held exchange went out once, complete and with
    // nothing before it. The token ends in 1 because this is the session's first exchange.
    EXPECT_EQ(exchange, kUel + "@PJL\r\n@PJL INFO STATUS\r\n@PJL INFO CONFIG\r\n@PJL ECHO zx-" +
                            std::to_string(::getpid()) + "-1\r\n" + kUel);
}

}  // namespace
