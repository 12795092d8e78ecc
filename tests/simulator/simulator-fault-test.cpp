// Faults: printing that stops (paper out, jam, door, toner) holds the
// sender and goes on with nothing lost; dropped connections; offline; the
// end on a signal.
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>

#include "cups-test-support.h"
#include "simulator-fixture.h"

namespace {

struct StopCase {
    const char* name;
    std::vector<std::string> args;
    const char* before;  // a control command before the job, or ""
    const char* clear;   // the control command that lets printing go on
    int stopPage;        // the page that waits
    int code;
    const char* display;
};

class StopTest : public SimulatorTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, HoldsTheSenderAndGoesOnWithNothingLost) {
    const StopCase& c = GetParam();
    const std::string job = MakeNoiseJob(kPages, kPageSize, "held");
    auto simulator = Start(c.args);
    if (*c.before != '\0') {
        ASSERT_EQ(simulator->Control(c.before), "OK");
    }
    const std::string stopped = DeviceReply("USTATUS DEVICE", c.code, c.display, false);
    PrinterClient client(simulator->printPort());
    ASSERT_TRUE(client.Send(kAll));
    // The state stopped before the job is not a change when the job starts.
    const bool stoppedFirst = c.stopPage == 1;
    EXPECT_EQ(client.NextReply(), kEchoGo);
    client.SendInBackground(job);

    std::string expected = JobStart("held") + (stoppedFirst ? "" : kPrinting);
    for (int page = 1; page < c.stopPage; ++page) expected += PageReply(page);
    if (!stoppedFirst) expected += stopped;
    const int before = 1 + (stoppedFirst ? 0 : 1) + (c.stopPage - 1) + (stoppedFirst ? 0 : 1);
    EXPECT_EQ(client.NextReplies(before), expected);
    ASSERT_TRUE(simulator->WaitForStatus("waiting", "true"));
    EXPECT_EQ(simulator->Status("code"), std::to_string(c.code));
    EXPECT_EQ(simulator->Status("online"), "false");
    EXPECT_EQ(simulator->Status("pages"), std::to_string(c.stopPage - 1));
    // Nothing more is read: the sender cannot finish.
    EXPECT_FALSE(client.sendDone());
    EXPECT_LT(client.bytesSent(), job.size());

    ASSERT_EQ(simulator->Control(c.clear), "OK");
    ASSERT_TRUE(client.FinishSending());
    std::string rest = kPrinting;
    for (int page = c.stopPage; page <= kPages; ++page) rest += PageReply(page);
    rest += JobEnd("held", kPages) + kReady;
    EXPECT_EQ(client.NextReplies(2 + (kPages - c.stopPage + 1) + 1), rest);
    ASSERT_TRUE(simulator->WaitForStatus("jobs", "1"));
    EXPECT_EQ(simulator->Status("pages"), std::to_string(kPages));
    EXPECT_EQ(simulator->Status("waiting"), "false");
    EXPECT_EQ(ReadFileBytes(outDir + "/job-0001.prn"), job);
}

const StopCase kStopCases[] = {
    {"PaperOutAtPage", {"--paper-out-at-page", "2"}, "", "load-paper", 2, 41213, "TRAY 1 EMPTY"},
    {"JamAtPage", {"--jam-at-page", "3"}, "", "clear-jam", 3, 42001, "PAPER JAM"},
    {"PaperOutAtStart", {"--paper-out"}, "", "load-paper", 1, 41213, "TRAY 1 EMPTY"},
    {"DoorOpenAtStart", {"--door-open"}, "", "door-close", 1, 40021, "DOOR OPEN"},
    {"TonerEmpty", {"--toner", "M=0"}, "", "toner magenta 40", 1, 40038, "REPLACE TONER"},
    {"PaperOutCommand", {}, "paper-out", "load-paper", 1, 41213, "TRAY 1 EMPTY"},
    {"JamCommand", {}, "jam", "clear-jam", 1, 42001, "PAPER JAM"},
    {"DoorCommand", {}, "door-open", "door-close", 1, 40021, "DOOR OPEN"},
};

INSTANTIATE_TEST_SUITE_P(Simulator, StopTest, ::testing::ValuesIn(kStopCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The door opened while a job waits for paper is what both INFO STATUS and
// the job's USTATUS DEVICE report (40021, offline); closed, the paper out
// is again, and with paper the job goes on with nothing lost.
TEST_F(SimulatorTest, DoorOpenIsReportedWhileAJobWaits) {
    const std::string job = MakeNoiseJob(kPages, kPageSize, "door");
    // A second connection asks INFO STATUS while the job's is held.
    auto simulator = Start({"--paper-out-at-page", "2", "--max-connections", "2"});
    const std::string trayEmpty = DeviceReply("USTATUS DEVICE", 41213, "TRAY 1 EMPTY", false);
    PrinterClient client(simulator->printPort());
    ASSERT_TRUE(client.Send(kAll));
    EXPECT_EQ(client.NextReply(), kEchoGo);
    client.SendInBackground(job);
    EXPECT_EQ(client.NextReplies(4), JobStart("door") + kPrinting + PageReply(1) + trayEmpty);
    ASSERT_TRUE(simulator->WaitForStatus("waiting", "true"));
    ASSERT_EQ(simulator->Control("door-open"), "OK");
    EXPECT_EQ(client.NextReply(), DeviceReply("USTATUS DEVICE", 40021, "DOOR OPEN", false));
    {
        PrinterClient asker(simulator->printPort());
        ASSERT_TRUE(asker.Send(Exchange({"@PJL INFO STATUS"})));
        EXPECT_EQ(asker.NextReply(), DeviceReply("INFO STATUS", 40021, "DOOR OPEN", false));
    }
    EXPECT_EQ(simulator->Status("code"), "40021");
    EXPECT_EQ(simulator->Status("waiting"), "true");
    ASSERT_EQ(simulator->Control("door-close"), "OK");
    EXPECT_EQ(client.NextReply(), trayEmpty);
    ASSERT_EQ(simulator->Control("load-paper"), "OK");
    ASSERT_TRUE(client.FinishSending());
    EXPECT_EQ(client.NextReplies(6), kPrinting + PageReply(2) + PageReply(3) + PageReply(4) + PageReply(5) +
                                         JobEnd("door", kPages));
    ASSERT_TRUE(simulator->WaitForStatus("jobs", "1"));
    EXPECT_EQ(PrintedSides(), SidesOf(job, 1, "door", kPages));
}

// The control commands change what status exchanges report.
TEST_F(SimulatorTest, ControlCommandsChangeTheReportedState) {
    auto simulator = Start({});
    struct Step {
        const char* command;
        std::string reply;
    };
    const Step steps[] = {
        {"toner yellow 8", DeviceReply("INFO STATUS", 10006, "TONER LOW", true)},
        {"toner black 0", DeviceReply("INFO STATUS", 40038, "REPLACE TONER", false)},
        {"jam", DeviceReply("INFO STATUS", 42001, "PAPER JAM", false)},
        {"door-open", DeviceReply("INFO STATUS", 40021, "DOOR OPEN", false)},
        {"door-close", DeviceReply("INFO STATUS", 42001, "PAPER JAM", false)},
        {"clear-jam", DeviceReply("INFO STATUS", 40038, "REPLACE TONER", false)},
        {"toner black unknown", DeviceReply("INFO STATUS", 10006, "TONER LOW", true)},
        {"toner yellow 100", DeviceReply("INFO STATUS", 10001, "READY", true)},
    };
    PrinterClient client(simulator->printPort());
    for (const Step& step : steps) {
        ASSERT_EQ(simulator->Control(step.command), "OK") << step.command;
        ASSERT_TRUE(client.Send(Exchange({"@PJL INFO STATUS"})));
        EXPECT_EQ(client.NextReply(), step.reply) << step.command;
    }
    ASSERT_TRUE(client.Send(Exchange({"@PJL INFO CONFIG"})));
    EXPECT_NE(client.NextReply().find("\tBLACK=UNKNOWN\r\n\tCYAN=100\r\n\tMAGENTA=100\r\n\tYELLOW=100\r\n"),
              std::string::npos);
    for (const char* bad : {"toner black 101", "toner grey 5", "jam now", "fly", "drop"}) {
        EXPECT_EQ(simulator->Control(bad).rfind("ERROR ", 0), 0u) << bad;
    }
}

// A connection dropped while a job is read is reset and nothing of the job
// is kept, but the pages it printed before stay printed and recorded; the
// drop options drop the first --drop-times jobs that reach them, and the
// next job prints whole.
struct DropCase {
    const char* name;
    std::vector<std::string> args;  // "IN_PAGE_3": a byte inside the job's third page
    int printedBefore;              // pages printed by a job when its connection drops
    int drops;                      // jobs dropped
};

class DropTest : public SimulatorTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DropTest, ResetsTheConnectionKeepsNothingAndRecordsWhatPrinted) {
    const DropCase& c = GetParam();
    const std::string job = MakeNoiseJob(kPages, kPageSize, "dropped");
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
        if (arg == "IN_PAGE_3") arg = std::to_string(PageOffset(job, 3) + 1000);
    }
    auto simulator = Start(args);
    std::vector<PrintedSide> expected;
    for (int drop = 1; drop <= c.drops; ++drop) {
        PrinterClient client(simulator->printPort());
        ASSERT_TRUE(client.Send(kAll));
        EXPECT_EQ(client.NextReply(), kEchoGo);
        client.SendInBackground(job);
        if (c.printedBefore == 0) {
            // Paper out at the start: the job waits at its first page, then
            // the operator drops it.
            ASSERT_TRUE(simulator->WaitForStatus("waiting", "true"));
            ASSERT_EQ(simulator->Control("drop"), "OK");
        }
        EXPECT_TRUE(client.WaitForEnd());
        (void)client.FinishSending();
        EXPECT_TRUE(client.reset());
        EXPECT_TRUE(simulator->WaitForLog("connection " + std::to_string(drop) + ": dropped"));
        ASSERT_TRUE(simulator->WaitForStatus("connections", "0"));
        const auto printed = SidesOf(job, static_cast<uint64_t>(drop), "dropped", c.printedBefore);
        expected.insert(expected.end(), printed.begin(), printed.end());
    }
    EXPECT_EQ(simulator->Status("pages"), std::to_string(c.printedBefore * c.drops));
    EXPECT_EQ(simulator->Status("jobs"), "0");
    EXPECT_EQ(OutputFiles(), std::vector<std::string>{});
    EXPECT_EQ(PrintedSides(), expected);
    EXPECT_EQ(simulator->Control("load-paper"), "OK");

    PrinterClient again(simulator->printPort());
    ASSERT_TRUE(again.Send(job));
    ASSERT_TRUE(simulator->WaitForStatus("jobs", "1"));
    EXPECT_EQ(ReadFileBytes(outDir + "/job-0001.prn"), job);
    const auto whole = SidesOf(job, static_cast<uint64_t>(c.drops + 1), "dropped", kPages);
    expected.insert(expected.end(), whole.begin(), whole.end());
    EXPECT_EQ(PrintedSides(), expected);
}

const DropCase kDropCases[] = {
    {"AtPage", {"--drop-at-page", "2"}, 1, 1},
    {"AtPageTwice", {"--drop-at-page", "2", "--drop-times", "2"}, 1, 2},
    {"AtByte", {"--drop-at-byte", "IN_PAGE_3"}, 2, 1},
    {"AtByteThrice", {"--drop-at-byte", "IN_PAGE_3", "--drop-times", "3"}, 2, 3},
    {"ByCommand", {"--paper-out"}, 0, 1},
};

INSTANTIATE_TEST_SUITE_P(Simulator, DropTest, ::testing::ValuesIn(kDropCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Offline, connections are refused on the same port; online, accepted.
TEST_F(SimulatorTest, OfflineRefusesAndOnlineAccepts) {
    auto simulator = Start({"--offline"});
    const uint16_t port = simulator->printPort();
    auto answers = [&] {
        PrinterClient client(port);
        if (!client.connected()) {
            EXPECT_EQ(client.connectError(), ECONNREFUSED);
            return false;
        }
        EXPECT_TRUE(client.Send(Exchange({"@PJL ECHO here"})));
        return client.NextReply() == "@PJL ECHO here\r\n\f";
    };
    EXPECT_FALSE(answers());
    EXPECT_EQ(simulator->Status("online"), "false");
    ASSERT_EQ(simulator->Control("online"), "OK");
    EXPECT_TRUE(answers());
    EXPECT_EQ(simulator->Status("online"), "true");
    ASSERT_EQ(simulator->Control("offline"), "OK");
    EXPECT_FALSE(answers());
    ASSERT_EQ(simulator->Control("online"), "OK");
    EXPECT_TRUE(answers());
}

// SIGTERM while a job waits for paper ends the simulator with status 0 and
// leaves nothing of the job behind.
TEST_F(SimulatorTest, SignalEndsCleanlyWhileAJobWaits) {
    const std::string job = MakeNoiseJob(kPages, kPageSize, "cut");
    auto simulator = Start({"--paper-out"});
    PrinterClient client(simulator->printPort());
    client.SendInBackground(job);
    ASSERT_TRUE(simulator->WaitForStatus("waiting", "true"));
    RunResult end = simulator->EndWith(SIGTERM);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(OutputFiles(), std::vector<std::string>{});
    EXPECT_TRUE(client.WaitForEnd());
}

}  // namespace

// --paper-out-for-job takes the job of that name, also after the job number
// and host a sender puts first ("7@host NAME"), and no other: the jobs whose
// names only look like it print, then the numbered one runs the tray empty.
TEST_F(SimulatorTest, PaperOutForJobTakesItsNameWithAJobNumber) {
    auto simulator = Start({"--paper-out-for-job", "held"});
    int jobs = 0;
    for (const char* title :
         {"7@host held again", "x7@host held", "@host held", "7@ held", "held 7@host", "hel", "7@host held"}) {
        SCOPED_TRACE(title);
        const bool runsOut = std::string_view(title) == "7@host held";
        PrinterClient client(simulator->printPort());
        client.SendInBackground(MakeNoiseJob(kPages, kPageSize, title));
        if (runsOut) {
            ASSERT_TRUE(simulator->WaitForStatus("waiting", "true")) << simulator->Log();
            EXPECT_EQ(simulator->Status("code"), "41213");
            EXPECT_EQ(simulator->Status("pages"), std::to_string(jobs * kPages));
            ASSERT_EQ(simulator->Control("load-paper"), "OK");
        }
        ASSERT_TRUE(client.FinishSending());
        client.ShutdownWrite();
        ASSERT_TRUE(simulator->WaitForStatus("jobs", std::to_string(++jobs))) << simulator->Log();
        EXPECT_EQ(simulator->Status("pages"), std::to_string(jobs * kPages));
        EXPECT_EQ(simulator->Log().find("TRAY 1 EMPTY") != std::string::npos, runsOut);
    }
}
