// The exact bytes of the status exchanges.
#include <gtest/gtest.h>

#include <string>

#include "pjl-commands.h"

namespace {

using zxpjl::BuildExchange;
using zxpjl::StatusRequest;

// Compares the complete string from BuildExchange with the expected bytes, so a changed order,
// line end or extra line fails. Each expected exchange starts and ends with kUel, with a bare @PJL
// line first inside it and the ECHO of the token last.
const std::string kUel = "\033%-12345X";

TEST(PjlCommandsTest, OpeningExchangeTurnsOnUnsolicitedStatus) {
    // Only enableUnsolicited is set, yet INFO STATUS and INFO CONFIG are expected too: both are on
    // by default.
    StatusRequest request;
    request.enableUnsolicited = true;
    EXPECT_EQ(BuildExchange(request, "zx-12-1"),
              kUel +
                  "@PJL\r\n"
                  "@PJL USTATUS DEVICE=ON\r\n"
                  "@PJL USTATUS JOB=ON\r\n"
                  "@PJL USTATUS PAGE=ON\r\n"
                  "@PJL INFO STATUS\r\n"
                  "@PJL INFO CONFIG\r\n"
                  "@PJL ECHO zx-12-1\r\n" +
                  kUel);
}

TEST(PjlCommandsTest, QueriesAskForWhatTheyName) {
    // The INFO lines keep one order, PAGECOUNT before ID, after the two default queries.
    StatusRequest everything;
    everything.pageCount = true;
    everything.id = true;
    EXPECT_EQ(BuildExchange(everything, "t"),
              kUel + "@PJL\r\n@PJL INFO STATUS\r\n@PJL INFO CONFIG\r\n@PJL INFO PAGECOUNT\r\n@PJL INFO ID\r\n"
                     "@PJL ECHO t\r\n" + kUel);

    StatusRequest statusOnly;
    statusOnly.config = false;
    EXPECT_EQ(BuildExchange(statusOnly, "zx-1-9"),
              kUel + "@PJL\r\n@PJL INFO STATUS\r\n@PJL ECHO zx-1-9\r\n" + kUel);

    // With every query off, the ECHO line still goes out.
    StatusRequest echoOnly;
    echoOnly.status = false;
    echoOnly.config = false;
    EXPECT_EQ(BuildExchange(echoOnly, "a"), kUel + "@PJL\r\n@PJL ECHO a\r\n" + kUel);
}

TEST(PjlCommandsTest, TokenKeepsOnlyItsOwnCharacters) {
    // Letters, digits and hyphens stay, while CR, LF, @, space, ESC and % are dropped, so the
    // injected command shrinks to part of one harmless word.
    StatusRequest echoOnly;
    echoOnly.status = false;
    echoOnly.config = false;
    // A line end or a UEL in the token would end the line or the exchange.
    EXPECT_EQ(BuildExchange(echoOnly, "zx-1\r\n@PJL RESET\033%-12345X"),
              kUel + "@PJL\r\n@PJL ECHO zx-1PJLRESET-12345X\r\n" + kUel);
    // A token of 100 characters is cut to its first 64.
    EXPECT_EQ(BuildExchange(echoOnly, std::string(100, 'k')),
              kUel + "@PJL\r\n@PJL ECHO " + std::string(64, 'k') + "\r\n" + kUel);
}

}  // namespace
