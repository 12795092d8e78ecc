// Jobs: read strictly, printed page by page with USTATUS JOB and PAGE
// events, kept whole and byte-identical, counted; malformed jobs refused.
#include <gtest/gtest.h>

#include <filesystem>

#include "cups-test-support.h"
#include "job-reader.h"
#include "simulator-fixture.h"

namespace {

const std::string kEvents = Exchange({"@PJL USTATUS JOB=ON", "@PJL USTATUS PAGE=ON", "@PJL ECHO go"});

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

// The END events a client must not take on trust: another host's job
// ending on the same printer during a job's page (once a job), and a page
// count that is not the pages printed. INFO PAGECOUNT stays true.
struct EventCase {
    const char* name;
    std::vector<std::string> args;
    std::string (*events)(const std::string& name);  // of one three-page job
};

std::string Pages(int from, int to) {
    std::string out;
    for (int page = from; page <= to; ++page) out += PageReply(page);
    return out;
}

template <const char* kPages>
std::string EndPagesEvents(const std::string& name) {
    return JobStart(name) + Pages(1, 3) + JobEnd(name, std::string(kPages));
}

constexpr char kZero[] = "0", kTwo[] = "2", kHuge[] = "999999999", kWord[] = "abc";

const EventCase kEventCases[] = {
    {"ForeignJobEndAtPage2", {"--foreign-job-end-at-page", "2"},
     [](const std::string& name) {
         return JobStart(name) + Pages(1, 2) + JobEnd("FOREIGN JOB", 99) + PageReply(3) + JobEnd(name, 3);
     }},
    {"ForeignJobEndAfterTheLastPage", {"--foreign-job-end-at-page", "4"},
     [](const std::string& name) { return JobStart(name) + Pages(1, 3) + JobEnd(name, 3); }},
    {"JobEndPagesZero", {"--job-end-pages", "0"}, EndPagesEvents<kZero>},
    {"JobEndPagesTooFew", {"--job-end-pages", "2"}, EndPagesEvents<kTwo>},
    {"JobEndPagesHuge", {"--job-end-pages", "999999999"}, EndPagesEvents<kHuge>},
    {"JobEndPagesNoNumber", {"--job-end-pages", "abc"}, EndPagesEvents<kWord>},
};

class EventTest : public SimulatorTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(EventTest, TwoJobsGetTheirEventsAndTheCountStaysTrue) {
    const EventCase& c = GetParam();
    const std::string job = MakeJob(ThreePages(), "", "ev");
    auto simulator = Start(c.args);
    PrinterClient client(simulator->printPort());
    ASSERT_TRUE(client.Send(kEvents + job + job + Exchange({"@PJL INFO PAGECOUNT"})));
    client.ShutdownWrite();
    EXPECT_EQ(client.ReadToEnd(), kEchoGo + c.events("ev") + c.events("ev") + "@PJL INFO PAGECOUNT\r\nPAGECOUNT=6\r\n\f");
    ASSERT_TRUE(simulator->WaitForStatus("jobs", "2"));
    EXPECT_EQ(simulator->Status("pages"), "6");
    EXPECT_EQ(ReadFileBytes(outDir + "/job-0002.prn"), job);
}

INSTANTIATE_TEST_SUITE_P(Simulator, EventTest, ::testing::ValuesIn(kEventCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A job its sender cancelled with zxfilter's well-formed end (the zero
// padding, at most the last page it finished, the trailer) is read to its
// end and kept; the sides it printed are recorded and the END event counts
// them.
struct CancelCase {
    const char* name;
    std::string (*cut)(const std::string& job);  // of a three-page job
};

std::string Padding() { return std::string(kCancelPaddingSize, '\0'); }

std::string TrailerOf(const std::string& job) { return job.substr(job.rfind(kUel, job.rfind(kUel) - 1)); }

const CancelCase kCancelCases[] = {
    {"PaddingThenTrailer",
     [](const std::string& job) { return job.substr(0, PageOffset(job, 3)) + Padding() + TrailerOf(job); }},
    {"PaddingThenTheLastPage",
     [](const std::string& job) {
         return job.substr(0, PageOffset(job, 2)) + Padding() +
                job.substr(PageOffset(job, 2), PageOffset(job, 3) - PageOffset(job, 2)) + TrailerOf(job);
     }},
};

class CancelTest : public SimulatorTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelTest, IsKeptWithTheSidesItPrinted) {
    const std::string whole = MakeJob(ThreePages(), "", "cut");
    const std::string job = GetParam().cut(whole);
    auto simulator = Start({});
    PrinterClient client(simulator->printPort());
    ASSERT_TRUE(client.Send(kEvents + job + Exchange({"@PJL ECHO after"})));
    client.ShutdownWrite();
    EXPECT_EQ(client.ReadToEnd(), kEchoGo + JobStart("cut") + Pages(1, 2) + JobEnd("cut", 2) + "@PJL ECHO after\r\n\f");
    ASSERT_TRUE(simulator->WaitForStatus("jobs", "1"));
    EXPECT_EQ(ReadFileBytes(outDir + "/job-0001.prn"), job);
    EXPECT_EQ(PrintedSides(), SidesOf(whole, 1, "cut", 2));
    EXPECT_TRUE(simulator->WaitForLog("job 1 (cancelled by its sender) \"cut\": 2 pages"));
}

INSTANTIATE_TEST_SUITE_P(Simulator, CancelTest, ::testing::ValuesIn(kCancelCases),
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
