// Jobs: read strictly, printed page by page with USTATUS JOB and PAGE
// events, kept whole and byte-identical, counted; malformed jobs refused.
#include <gtest/gtest.h>

#include <filesystem>

#include "cups-test-support.h"
#include "simulator-fixture.h"

namespace {

const std::string kEvents = Exchange({"@PJL USTATUS JOB=ON", "@PJL USTATUS PAGE=ON", "@PJL ECHO go"});
const std::string kEchoGo = "@PJL ECHO go\r\n\f";

std::vector<Page> ThreePages() {
    return {Page::Pattern(6, 4, 1), Page::Solid(6, 4, 200, 30, 30), Page::Pattern(6, 4, 3)};
}

// Two jobs on one connection (a two-sided titled one, a one-sided one
// without a title), each between status exchanges: every event in order,
// both kept byte for byte, pages, sheets and the page count counted.
TEST_F(SimulatorTest, JobsOnOneConnectionAreReportedKeptAndCounted) {
    const std::string duplex = MakeJob(ThreePages(), "ZXDuplex=DuplexNoTumble\n", "report \"Q3\"");
    const std::string plain = MakeJob({Page::Pattern(6, 4, 7), Page::Pattern(6, 4, 8)});
    auto simulator = Start({});
    PrinterClient client(simulator->printPort());
    ASSERT_TRUE(client.Send(kEvents + duplex + plain + Exchange({"@PJL INFO PAGECOUNT", "@PJL ECHO done"})));
    client.ShutdownWrite();
    // The filter drops the title's quotes.
    EXPECT_EQ(client.ReadToEnd(),
              kEchoGo + JobStart("report Q3") + PageReply(1) + PageReply(2) + PageReply(3) + JobEnd("report Q3", 3) +
                  JobStart("") + PageReply(1) + PageReply(2) + JobEnd("", 2) +
                  "@PJL INFO PAGECOUNT\r\nPAGECOUNT=5\r\n\f@PJL ECHO done\r\n\f");
    ASSERT_TRUE(simulator->WaitForStatus("connections", "0"));
    EXPECT_EQ(simulator->Control("status"), "OK code=10001 display=\"READY\" online=true jobs=2 pages=5 sheets=4 "
                                            "connections=0 waiting=false stalled=0");
    EXPECT_EQ(OutputFiles(), (std::vector<std::string>{"job-0001.prn", "job-0002.prn"}));
    EXPECT_EQ(ReadFileBytes(outDir + "/job-0001.prn"), duplex);
    EXPECT_EQ(ReadFileBytes(outDir + "/job-0002.prn"), plain);
    // Every side that came out, in order, as libcups decodes what was sent.
    std::vector<PrintedSide> sides = SidesOf(duplex, 1, "report Q3", 3);
    const auto second = SidesOf(plain, 2, "", 2);
    sides.insert(sides.end(), second.begin(), second.end());
    EXPECT_EQ(PrintedSides(), sides);
    EXPECT_TRUE(simulator->WaitForLog("job-0002.prn"));
    EXPECT_EQ(simulator->Quit().status, 0);
}

// The way a job arrives does not change what is kept: throttled reads,
// page times, one job per connection, status exchanges answered around it.
struct DeliveryCase {
    const char* name;
    std::vector<std::string> args;
};

class DeliveryTest : public SimulatorTest, public ::testing::WithParamInterface<DeliveryCase> {};

TEST_P(DeliveryTest, JobIsKeptWhole) {
    const std::string job = MakeJob(ThreePages(), "", "t");
    auto simulator = Start(GetParam().args);
    for (int round = 0; round < 2; ++round) {
        PrinterClient client(simulator->printPort());
        ASSERT_TRUE(client.Send(job + Exchange({"@PJL ECHO after"})));
        EXPECT_EQ(client.NextReply(), "@PJL ECHO after\r\n\f");
    }
    ASSERT_TRUE(simulator->WaitForStatus("jobs", "2"));
    EXPECT_EQ(simulator->Status("pages"), "6");
    EXPECT_EQ(OutputFiles(), (std::vector<std::string>{"job-0001.prn", "job-0002.prn"}));
    EXPECT_EQ(ReadFileBytes(outDir + "/job-0001.prn"), job);
    EXPECT_EQ(ReadFileBytes(outDir + "/job-0002.prn"), job);
}

const DeliveryCase kDeliveryCases[] = {
    {"AsFastAsItComes", {}},
    {"ReadRate", {"--read-rate", "8000"}},
    {"PageTime", {"--page-time", "30"}},
};

INSTANTIATE_TEST_SUITE_P(Simulator, DeliveryTest, ::testing::ValuesIn(kDeliveryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A malformed job is logged with its fault and the connection closed;
// nothing of it stays in the output directory.
struct MalformedCase {
    const char* name;
    std::string (*damage)(const std::string& job);
    const char* fault;
};

class MalformedTest : public SimulatorTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedTest, IsRefused) {
    const std::string job = MakeJob(ThreePages(), "", "bad");
    auto simulator = Start({});
    PrinterClient client(simulator->printPort());
    ASSERT_TRUE(client.Send(kEvents));
    EXPECT_EQ(client.NextReply(), kEchoGo);
    ASSERT_TRUE(client.Send(GetParam().damage(job)));
    client.ShutdownWrite();
    EXPECT_TRUE(client.WaitForEnd());
    EXPECT_TRUE(simulator->WaitForLog(std::string("malformed: ") + GetParam().fault));
    ASSERT_TRUE(simulator->WaitForStatus("connections", "0"));
    EXPECT_EQ(simulator->Status("jobs"), "0");
    EXPECT_EQ(OutputFiles(), std::vector<std::string>{});
}

const MalformedCase kMalformedCases[] = {
    {"SyncWord",
     [](const std::string& job) {
         std::string bad = job;
         bad.replace(bad.find("RaS2"), 4, "RaS3");
         return bad;
     },
     "missing sync word"},
    {"CutShort", [](const std::string& job) { return job.substr(0, job.size() - 40); }, "page cut short"},
    {"Language",
     [](const std::string& job) {
         std::string bad = job;
         bad.replace(bad.find("PWGRASTER"), 9, "PCLXL");
         return bad;
     },
     "unsupported printer language"},
};

INSTANTIATE_TEST_SUITE_P(Simulator, MalformedTest, ::testing::ValuesIn(kMalformedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --no-status: status exchanges and USTATUS requests are read and ignored,
// jobs still print and are kept.
TEST_F(SimulatorTest, NoStatusSendsNothingAtAll) {
    const std::string job = MakeJob(ThreePages(), "", "quiet");
    auto simulator = Start({"--no-status"});
    PrinterClient client(simulator->printPort());
    ASSERT_TRUE(client.Send(Exchange({"@PJL USTATUS DEVICE=ON", "@PJL USTATUS JOB=ON", "@PJL USTATUS PAGE=ON",
                                      "@PJL USTATUS TIMED=1", "@PJL INFO STATUS", "@PJL ECHO x"}) +
                            job + Exchange({"@PJL INFO PAGECOUNT"})));
    client.ShutdownWrite();
    EXPECT_EQ(client.ReadToEnd(), "");
    EXPECT_EQ(simulator->Status("jobs"), "1");
    EXPECT_EQ(ReadFileBytes(outDir + "/job-0001.prn"), job);
}

}  // namespace
