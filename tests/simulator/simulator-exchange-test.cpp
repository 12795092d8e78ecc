// Status exchanges: each request answered in order with exact bytes, for
// the states and options that change the answers.
#include <gtest/gtest.h>

#include "cups-test-support.h"
#include "simulator-fixture.h"

namespace {

const std::string kAsk = Exchange({"@PJL INFO STATUS", "@PJL INFO CONFIG", "@PJL ECHO a-1"});

std::string Config(const std::string& toners) {
    std::string out = "@PJL INFO CONFIG\r\nIN TRAYS [1 ENUMERATED]\r\n\tINTRAY1\r\nDUPLEX\r\n";
    if (!toners.empty()) out += "TONER [4 ENUMERATED]\r\n" + toners;
    return out + "\f";
}

std::string Toners(const std::string& k, const std::string& c, const std::string& m, const std::string& y) {
    return "\tBLACK=" + k + "\r\n\tCYAN=" + c + "\r\n\tMAGENTA=" + m + "\r\n\tYELLOW=" + y + "\r\n";
}

const std::string kFull = Toners("100", "100", "100", "100");
const std::string kEcho = "@PJL ECHO a-1\r\n\f";

struct ExchangeCase {
    const char* name;
    std::vector<std::string> args;
    std::string request;
    std::string reply;
};

class ExchangeTest : public SimulatorTest, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(ExchangeTest, AnswersExactly) {
    const ExchangeCase& c = GetParam();
    auto simulator = Start(c.args);
    PrinterClient client(simulator->printPort());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.Send(c.request));
    client.ShutdownWrite();
    EXPECT_EQ(client.ReadToEnd(), c.reply);
    EXPECT_FALSE(client.reset());
    RunResult end = simulator->Quit();
    EXPECT_EQ(end.status, 0);
}

const ExchangeCase kExchangeCases[] = {
    {"Defaults",
     {},
     Exchange({"@PJL INFO STATUS", "@PJL INFO CONFIG", "@PJL INFO PAGECOUNT", "@PJL INFO ID", "@PJL ECHO a-1"}),
     DeviceReply("INFO STATUS", 10001, "READY", true) + Config(kFull) +
         "@PJL INFO PAGECOUNT\r\nPAGECOUNT=0\r\n\f@PJL INFO ID\r\n\"ZELNOR XY100\"\r\n\f" + kEcho},
    {"TonerLevelsAndLow",
     {"--toner", "K=80,C=60,M=55,Y=5"},
     kAsk,
     DeviceReply("INFO STATUS", 10006, "TONER LOW", true) + Config(Toners("80", "60", "55", "5")) + kEcho},
    {"TonerUnknownIsNotLow",
     {"--toner", "c=unknown,K=11"},
     kAsk,
     DeviceReply("INFO STATUS", 10001, "READY", true) + Config(Toners("11", "UNKNOWN", "100", "100")) + kEcho},
    {"TonerEmpty",
     {"--toner", "Y=0,M=3"},
     kAsk,
     DeviceReply("INFO STATUS", 40038, "REPLACE TONER", false) + Config(Toners("100", "100", "3", "0")) + kEcho},
    {"NoTonerReport", {"--no-toner-report"}, kAsk,
     DeviceReply("INFO STATUS", 10001, "READY", true) + Config("") + kEcho},
    {"PaperOut", {"--paper-out"}, kAsk,
     DeviceReply("INFO STATUS", 41213, "TRAY 1 EMPTY", false) + Config(kFull) + kEcho},
    {"DoorOpenWinsOverPaperAndToner",
     {"--paper-out", "--door-open", "--toner", "K=0"},
     kAsk,
     DeviceReply("INFO STATUS", 40021, "DOOR OPEN", false) + Config(Toners("0", "100", "100", "100")) + kEcho},
    {"Model", {"--model", "ab-200x"}, Exchange({"@PJL INFO ID"}), "@PJL INFO ID\r\n\"ZELNOR AB-200X\"\r\n\f"},
    {"NoStatusAnswersNothing", {"--no-status"}, kAsk, ""},
    // Commands in any case; unknown commands and categories, and lines that
    // are no PJL, are passed over; blocks follow one another with or
    // without a UEL of their own, and a last one may end with the input.
    {"CaseUnknownCommandsAndBlocks",
     {},
     std::string(kUel) + "@pjl echo x\r\n@PJL INFO FONTS\r\n@PJL DEFAULT COPIES=2\r\nhello\r\n" + kUel + kUel +
         "@PJL INFO ID\n" + kUel + "@PJL ECHO last",
     "@PJL ECHO x\r\n\f@PJL INFO ID\r\n\"ZELNOR XY100\"\r\n\f@PJL ECHO last\r\n\f"},
    // An echo keeps its words, without control characters.
    {"EchoText", {}, Exchange({"@PJL ECHO  two  words\f\ttab"}), "@PJL ECHO  two  words\ttab\r\n\f"},
};

INSTANTIATE_TEST_SUITE_P(Simulator, ExchangeTest, ::testing::ValuesIn(kExchangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// USTATUS TIMED sends the device status every n seconds until it is turned off.
TEST_F(SimulatorTest, TimedStatusComesUntilTurnedOff) {
    auto simulator = Start({"--toner", "K=9"});
    PrinterClient client(simulator->printPort());
    ASSERT_TRUE(client.Send(Exchange({"@PJL USTATUS TIMED=1", "@PJL ECHO on"})));
    EXPECT_EQ(client.NextReply(), "@PJL ECHO on\r\n\f");
    const std::string timed = DeviceReply("USTATUS TIMED", 10006, "TONER LOW", true);
    EXPECT_EQ(client.NextReply(), timed);
    EXPECT_EQ(client.NextReply(), timed);
    ASSERT_TRUE(client.Send(Exchange({"@PJL USTATUSOFF", "@PJL ECHO off"})));
    // Timed replies may still stand before the echo; none comes after it.
    std::string reply;
    while ((reply = client.NextReply()) == timed) {}
    EXPECT_EQ(reply, "@PJL ECHO off\r\n\f");
    client.ShutdownWrite();
    EXPECT_EQ(client.ReadToEnd(), "");
}

// A block over the bounds closes the connection.
TEST_F(SimulatorTest, OverlongLineOrBlockClosesTheConnection) {
    auto simulator = Start({});
    for (const std::string& request :
         {std::string(kUel) + "@PJL ECHO " + std::string(2000, 'x') + "\r\n",
          std::string(kUel) + [] {
              std::string lines;
              for (int i = 0; i < 100; ++i) lines += "@PJL ECHO " + std::to_string(i) + "\r\n";
              return lines;
          }()}) {
        PrinterClient client(simulator->printPort());
        ASSERT_TRUE(client.Send(request));
        EXPECT_TRUE(client.WaitForEnd());
        EXPECT_EQ(client.ReadToEnd(), "");
    }
    EXPECT_TRUE(simulator->WaitForLog("closed: PJL line longer than 1024 bytes"));
    EXPECT_TRUE(simulator->WaitForLog("closed: more than 60 lines in a PJL block"));
}

}  // namespace
