// Reading the print port as a real printer does: one client at a time,
// the others waiting their turn; a printer that stops reading (for good at
// a byte of a job, or by the control interface until it resumes) or takes
// long over a page holds its sender while status replies still go out.
#include <gtest/gtest.h>

#include "cups-test-support.h"
#include "simulator-fixture.h"

namespace {

const std::string kTonerLow = DeviceReply("USTATUS DEVICE", 10006, "TONER LOW", true);

// As a port 9100 printer, at most --max-connections clients (one by
// default) are served at once; the others connect, are not read, and are
// served in the order they came as the ones before them end.
struct TurnCase {
    const char* name;
    std::vector<std::string> args;
    std::size_t served;  // at once
};

class TurnTest : public SimulatorTest, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(TurnTest, FurtherClientsWaitTheirTurnInOrder) {
    const TurnCase& c = GetParam();
    auto simulator = Start(c.args);
    const std::size_t count = c.served + 2;
    std::vector<std::unique_ptr<PrinterClient>> clients;
    for (std::size_t i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<PrinterClient>(simulator->printPort()));
        ASSERT_TRUE(clients.back()->connected()) << "client " << i;
        ASSERT_TRUE(clients.back()->Send(Exchange({"@PJL ECHO " + std::to_string(i)})));
        if (i < c.served) {
            EXPECT_EQ(clients.back()->NextReply(), "@PJL ECHO " + std::to_string(i) + "\r\n\f");
        }
    }
    EXPECT_EQ(simulator->Status("connections"), std::to_string(c.served));
    // While the first ones are open, nothing of the others was read.
    for (std::size_t i = c.served; i < count; ++i) EXPECT_FALSE(clients[i]->HasReceived()) << "client " << i;
    for (std::size_t next = c.served; next < count; ++next) {
        clients[next - c.served].reset();  // its connection ends, the next client's turn comes
        EXPECT_EQ(clients[next]->NextReply(), "@PJL ECHO " + std::to_string(next) + "\r\n\f");
        for (std::size_t later = next + 1; later < count; ++later) {
            EXPECT_FALSE(clients[later]->HasReceived()) << "client " << later << " before " << next;
        }
    }
    // The control interface is no print connection: it answers all along.
    EXPECT_EQ(simulator->Status("connections"), std::to_string(c.served));
}

const TurnCase kTurnCases[] = {
    {"OneByDefault", {}, 1},
    {"MaxConnections", {"--max-connections", "3"}, 3},
};

INSTANTIATE_TEST_SUITE_P(Simulator, TurnTest, ::testing::ValuesIn(kTurnCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --stall-at-byte: the first job that reaches the byte is read no further,
// for good; the sender is held, status still goes out, the client gives up
// and resets the connection; the pages before the byte stay printed and recorded, nothing
// of the job is kept, and the next job prints whole.
TEST_F(SimulatorTest, StallAtByteHoldsTheSenderUntilTheClientGivesUp) {
    const std::string job = MakeNoiseJob(kPages, kPageSize, "stalled");
    auto simulator = Start({"--stall-at-byte", std::to_string(PageOffset(job, 3) + 1000)});
    {
        PrinterClient client(simulator->printPort());
        ASSERT_TRUE(client.Send(kAll));
        EXPECT_EQ(client.NextReply(), kEchoGo);
        client.SendInBackground(job);
        EXPECT_EQ(client.NextReplies(4), JobStart("stalled") + kPrinting + PageReply(1) + PageReply(2));
        ASSERT_TRUE(simulator->WaitForStatus("stalled", "1"));
        EXPECT_EQ(simulator->Status("pages"), "2");
        ASSERT_EQ(simulator->Control("toner yellow 8"), "OK");
        EXPECT_EQ(client.NextReply(), kTonerLow);
        EXPECT_FALSE(client.sendDone());
        EXPECT_LT(client.bytesSent(), job.size());
        client.Abort();
    }
    ASSERT_TRUE(simulator->WaitForStatus("connections", "0"));
    EXPECT_EQ(simulator->Status("stalled"), "0");
    EXPECT_EQ(simulator->Status("jobs"), "0");
    EXPECT_EQ(OutputFiles(), std::vector<std::string>{});
    std::vector<PrintedSide> expected = SidesOf(job, 1, "stalled", 2);
    EXPECT_EQ(PrintedSides(), expected);

    PrinterClient again(simulator->printPort());
    ASSERT_TRUE(again.Send(job));
    ASSERT_TRUE(simulator->WaitForStatus("jobs", "1"));
    EXPECT_EQ(ReadFileBytes(outDir + "/job-0001.prn"), job);
    const auto whole = SidesOf(job, 2, "stalled", kPages);
    expected.insert(expected.end(), whole.begin(), whole.end());
    EXPECT_EQ(PrintedSides(), expected);
}

// The byte faults cut a small job at their byte also when all of it came
// in before the job was known to be one: the pages whole before the byte
// print, nothing after it does, and the job is not kept.
struct ByteFaultCase {
    const char* name;
    const char* option;
    std::size_t (*at)(const std::string& job);
    int printed;
};

const ByteFaultCase kByteFaultCases[] = {
    {"DropInPage3", "--drop-at-byte", [](const std::string& job) { return PageOffset(job, 3) + 10; }, 2},
    {"DropInTheTrailer", "--drop-at-byte", [](const std::string& job) { return job.size() - 5; }, 3},
    {"StallInPage2", "--stall-at-byte", [](const std::string& job) { return PageOffset(job, 2) + 10; }, 1},
    {"StallInTheTrailer", "--stall-at-byte", [](const std::string& job) { return job.size() - 5; }, 3},
};

class ByteFaultTest : public SimulatorTest, public ::testing::WithParamInterface<ByteFaultCase> {};

TEST_P(ByteFaultTest, CutsASmallJobAtItsByte) {
    const ByteFaultCase& c = GetParam();
    const std::string job = MakeJob({Page::Pattern(6, 4, 1), Page::Solid(6, 4, 200, 30, 30), Page::Pattern(6, 4, 3)},
                                    "", "small");
    auto simulator = Start({c.option, std::to_string(c.at(job))});
    PrinterClient client(simulator->printPort());
    ASSERT_TRUE(client.Send(job));
    if (std::string(c.option) == "--stall-at-byte") {
        ASSERT_TRUE(simulator->WaitForStatus("stalled", "1"));
        client.Abort();
    } else {
        EXPECT_TRUE(client.WaitForEnd());
        EXPECT_TRUE(client.reset());
    }
    ASSERT_TRUE(simulator->WaitForStatus("connections", "0"));
    EXPECT_EQ(simulator->Status("pages"), std::to_string(c.printed));
    EXPECT_EQ(simulator->Status("jobs"), "0");
    EXPECT_EQ(OutputFiles(), std::vector<std::string>{});
    EXPECT_EQ(PrintedSides(), SidesOf(job, 1, "small", static_cast<std::size_t>(c.printed)));
}

INSTANTIATE_TEST_SUITE_P(Simulator, ByteFaultTest, ::testing::ValuesIn(kByteFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// `stall` stops reading mid-job (here once page 2, held by paper out, has
// printed), status still goes out, and `resume` lets the job go on with
// nothing lost.
TEST_F(SimulatorTest, StallAndResumeHoldAJobAndLetItGoOn) {
    const std::string job = MakeNoiseJob(kPages, kPageSize, "held");
    auto simulator = Start({"--paper-out-at-page", "2"});
    PrinterClient client(simulator->printPort());
    ASSERT_TRUE(client.Send(kAll));
    EXPECT_EQ(client.NextReply(), kEchoGo);
    client.SendInBackground(job);
    ASSERT_TRUE(simulator->WaitForStatus("waiting", "true"));
    ASSERT_EQ(simulator->Control("stall"), "OK");
    ASSERT_EQ(simulator->Control("load-paper"), "OK");
    // Page 2 prints; the third is more than was read before reading stopped.
    ASSERT_TRUE(simulator->WaitForStatus("stalled", "1"));
    EXPECT_EQ(simulator->Status("pages"), "2");
    ASSERT_EQ(simulator->Control("toner yellow 8"), "OK");
    EXPECT_EQ(client.NextReplies(7), JobStart("held") + kPrinting + PageReply(1) +
                                         DeviceReply("USTATUS DEVICE", 41213, "TRAY 1 EMPTY", false) + kPrinting +
                                         PageReply(2) + kTonerLow);
    EXPECT_FALSE(client.sendDone());

    ASSERT_EQ(simulator->Control("resume"), "OK");
    ASSERT_TRUE(client.FinishSending());
    EXPECT_EQ(client.NextReplies(4), PageReply(3) + PageReply(4) + PageReply(5) + JobEnd("held", kPages));
    ASSERT_TRUE(simulator->WaitForStatus("jobs", "1"));
    EXPECT_EQ(simulator->Status("stalled"), "0");
    EXPECT_EQ(ReadFileBytes(outDir + "/job-0001.prn"), job);
    EXPECT_EQ(PrintedSides(), SidesOf(job, 1, "held", kPages));
}

// A page that takes long (an hour here) holds the sender as a stopped
// printer does, while status replies still go out; a drop ends it.
TEST_F(SimulatorTest, LongPageTimeHoldsTheSenderWhileStatusGoesOut) {
    const std::string job = MakeNoiseJob(kPages, kPageSize, "slow");
    auto simulator = Start({"--page-time", "3600000"});
    PrinterClient client(simulator->printPort());
    ASSERT_TRUE(client.Send(kAll));
    EXPECT_EQ(client.NextReply(), kEchoGo);
    client.SendInBackground(job);
    EXPECT_EQ(client.NextReplies(2), JobStart("slow") + kPrinting);
    ASSERT_EQ(simulator->Control("toner yellow 8"), "OK");
    EXPECT_EQ(client.NextReply(), kTonerLow);
    // Page 1 cannot have printed, so at most its bytes and the buffers' were taken.
    EXPECT_FALSE(client.sendDone());
    EXPECT_LT(client.bytesSent(), job.size());
    EXPECT_EQ(simulator->Status("pages"), "0");
    ASSERT_EQ(simulator->Control("drop"), "OK");
    EXPECT_TRUE(client.WaitForEnd());
    EXPECT_TRUE(client.reset());
    ASSERT_TRUE(simulator->WaitForStatus("connections", "0"));
    EXPECT_EQ(simulator->Status("pages"), "0");
    EXPECT_EQ(PrintedSides(), std::vector<PrintedSide>{});
}

}  // namespace
