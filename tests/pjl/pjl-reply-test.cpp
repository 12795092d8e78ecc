// What the reply parser makes of a printer's bytes: every kind of reply,
// and bytes that are not what they should be (noise, NUL bytes, cut and
// endless replies, unknown kinds and codes, absurd numbers, over-long
// texts), fed whole, byte by byte and in uneven pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pjl-reply.h"

namespace {

using zxpjl::Reply;
using zxpjl::ReplyParser;
using namespace std::string_literals;

// Feeds byte strings to ReplyParser, turns the replies that come out into one line of text and
// compares that with the expected line. Describe prints only fields that are set, so an expected
// line also proves that a rejected value left its field unset. The later tests look at the count
// of skipped bytes, at recovery after an endless reply, and at ParseReply, which takes a single
// reply without a parser object.
std::string KindName(Reply::Kind kind) {
    switch (kind) {
        case Reply::Kind::kUstatusDevice: return "device";
        case Reply::Kind::kUstatusTimed: return "timed";
        case Reply::Kind::kUstatusJob: return "job";
        case Reply::Kind::kUstatusPage: return "page";
        case Reply::Kind::kInfoStatus: return "status";
        case Reply::Kind::kInfoConfig: return "config";
        case Reply::Kind::kInfoPagecount: return "pagecount";
        case Reply::Kind::kInfoId: return "id";
        case Reply::Kind::kEcho: return "echo";
        case Reply::Kind::kOther: return "other";
    }
    // Reached only by a value outside the listed kinds. The switch has no default, so compilers
    // that check enum switches can point out a kind missing here.
    return "?";
}

// One reply as a line: its kind, then each field that is set.
std::string Describe(const Reply& reply) {
    std::string out = KindName(reply.kind);
    // Zero stands for no code, which is how a rejected CODE= shows up: CODE=123 yields a plain
    // "status".
    if (reply.code != 0) out += " code=" + std::to_string(reply.code);
    if (!reply.display.empty()) out += " display=\"" + reply.display + "\"";
    // The condition asks whether a value was given at all, so an unset online prints nothing while
    // false prints online=false.
    if (reply.online) out += *reply.online ? " online=true" : " online=false";
    if (!reply.jobEvent.empty()) out += " event=" + reply.jobEvent;
    if (!reply.jobName.empty()) out += " name=\"" + reply.jobName + "\"";
    // Unlike the code, a number is optional, so a zero that was really read would still be
    // printed.
    if (reply.number) out += " number=" + std::to_string(*reply.number);
    // A level the printer reports as UNKNOWN arrives as -1 and is printed like that.
    for (const zxpjl::TonerLevel& toner : reply.toners) out += " " + toner.color + "=" + std::to_string(toner.percent);
    if (!reply.text.empty()) out += " text=\"" + reply.text + "\"";
    return out;
}

// An empty list gives an empty string, so "" in the table means that no reply came out.
std::string DescribeAll(const std::vector<Reply>& replies) {
    std::string out;
    for (const Reply& reply : replies) out += (out.empty() ? "" : " | ") + Describe(reply);
    return out;
}

// Feeds `bytes` in pieces of `piece` bytes (0: all at once).
std::string FeedInPieces(const std::string& bytes, std::size_t piece, std::size_t* skipped = nullptr) {
    // One parser and one list serve all pieces: a reply cut between two Feed calls has to be
    // completed from the parser's state, and Feed has to append to the replies already found.
    ReplyParser parser;
    std::vector<Reply> replies;
    if (piece == 0) {
        parser.Feed(bytes, replies);
    } else {
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            // substr shortens the last piece when fewer than `piece` bytes are left.
            parser.Feed(std::string_view(bytes).substr(at, piece), replies);
        }
    }
    // Read after the last piece. The parser is new on each call, so counts do not add up from one
    // call to the next.
    if (skipped) *skipped = parser.skipped();
    return DescribeAll(replies);
}

struct ReplyCase {
    const char* what;
    // A std::string rather than a C string, because some rows hold NUL bytes; those rows use the s
    // suffix, which keeps the bytes after the first NUL.
    std::string bytes;
    std::string replies;  // DescribeAll of what comes out
};

// Longer than kMaxTextBytes, so that texts made of it come back cut. It has to be defined above
// the table, whose initializer reads it.
const std::string kLongText(500, 'W');

// Several rows sit on both sides of a limit. A code needs five digits and no leading zeros: 00101
// is refused, 99999 taken. A number may reach 999999999 but not 1000000000, and a toner level of
// 101 is left out. "@PJL ECHO x\r\n" is 13 bytes, so kMaxReplyBytes - 13 more fill a reply
// exactly, its form feed not counted, and one further byte loses the whole reply.
const std::vector<ReplyCase> kReplyCases = {
    {"device status, paper out",
     "@PJL USTATUS DEVICE\r\nCODE=41213\r\nDISPLAY=\"TRAY 1 EMPTY\"\r\nONLINE=FALSE\r\n\f",
     "device code=41213 display=\"TRAY 1 EMPTY\" online=false"},
    {"timed status", "@PJL USTATUS TIMED\r\nCODE=10001\r\nDISPLAY=\"READY\"\r\nONLINE=TRUE\r\n\f",
     "timed code=10001 display=\"READY\" online=true"},
    {"answer to INFO STATUS", "@PJL INFO STATUS\r\nCODE=10001\r\nDISPLAY=\"READY\"\r\nONLINE=TRUE\r\n\f",
     "status code=10001 display=\"READY\" online=true"},
    {"lines ending in a bare line feed", "@PJL INFO STATUS\nCODE=40021\nDISPLAY=\"DOOR OPEN\"\nONLINE=FALSE\n\f",
     "status code=40021 display=\"DOOR OPEN\" online=false"},
    {"a reply begins with @PJL in upper case", "@pjl ustatus device\r\ncode=10006\r\n\f", ""},
    {"keys in lower case", "@PJL ustatus Device\r\ncode=10006\r\ndisplay=\"TONER LOW\"\r\nonline=true\r\n\f",
     "device code=10006 display=\"TONER LOW\" online=true"},
    {"job start", "@PJL USTATUS JOB\r\nSTART\r\nNAME=\"report\"\r\n\f", "job event=START name=\"report\""},
    {"job end", "@PJL USTATUS JOB\r\nEND\r\nNAME=\"report\"\r\nPAGES=6\r\n\f",
     "job event=END name=\"report\" number=6"},
    {"page out", "@PJL USTATUS PAGE\r\n3\r\n\f", "page number=3"},
    {"page count as a setting", "@PJL INFO PAGECOUNT\r\nPAGECOUNT=1234\r\n\f", "pagecount number=1234"},
    {"page count as a bare number", "@PJL INFO PAGECOUNT\r\n1234\r\n\f", "pagecount number=1234"},
    {"id", "@PJL INFO ID\r\n\"ZELNOR XY100\"\r\n\f", "id text=\"ZELNOR XY100\""},
    {"echo", "@PJL ECHO zx-41-7\r\n\f", "echo text=\"zx-41-7\""},
    {"config with four toners",
     "@PJL INFO CONFIG\r\nIN TRAYS [1 ENUMERATED]\r\n\tINTRAY1\r\nDUPLEX\r\nTONER [4 ENUMERATED]\r\n"
     "\tBLACK=80\r\n\tCYAN=60\r\n\tMAGENTA=55\r\n\tYELLOW=5\r\n\f",
     "config BLACK=80 CYAN=60 MAGENTA=55 YELLOW=5"},
    {"config with levels the printer does not know",
     "@PJL INFO CONFIG\r\nTONER [2 ENUMERATED]\r\n\tBLACK=UNKNOWN\r\n  cyan=0\r\n\f", "config BLACK=-1 CYAN=0"},
    {"config without a toner block", "@PJL INFO CONFIG\r\nIN TRAYS [1 ENUMERATED]\r\n\tINTRAY1\r\nDUPLEX\r\n\f",
     "config"},
    {"indented lines of other blocks are no toners",
     "@PJL INFO CONFIG\r\nTONER [1 ENUMERATED]\r\n\tBLACK=80\r\nMEMORY [1 ENUMERATED]\r\n\tCYAN=60\r\n"
     "TONERS [1 ENUMERATED]\r\n\tMAGENTA=55\r\n\f",
     "config BLACK=80"},
    {"absurd toner levels are left out",
     "@PJL INFO CONFIG\r\nTONER [6 ENUMERATED]\r\n\tBLACK=101\r\n\tCYAN=-5\r\n\tMAGENTA=lots\r\n\tYELLOW=\r\n"
     "\tBL\"ACK=50\r\n\tGREEN=99999999999999999999\r\n\tRED=7\r\n\tRED=9\r\n\f",
     "config RED=7"},
    {"at most eight toners",
     "@PJL INFO CONFIG\r\nTONER [10 ENUMERATED]\r\n\tT0=0\r\n\tT1=1\r\n\tT2=2\r\n\tT3=3\r\n\tT4=4\r\n\tT5=5\r\n"
     "\tT6=6\r\n\tT7=7\r\n\tT8=8\r\n\tT9=9\r\n\f",
     "config T0=0 T1=1 T2=2 T3=3 T4=4 T5=5 T6=6 T7=7"},
    {"unknown reply kinds", "@PJL USTATUS FOO\r\nCODE=10001\r\n\f@PJL INFO VARIABLES\r\nCOPIES=1\r\n\f@PJL\r\n\f",
     "other | other | other"},
    {"codes of the wrong length or form",
     "@PJL INFO STATUS\r\nCODE=123\r\n\f@PJL INFO STATUS\r\nCODE=1000000\r\n\f@PJL INFO STATUS\r\nCODE=4a213\r\n\f"
     "@PJL INFO STATUS\r\nCODE=-1001\r\n\f@PJL INFO STATUS\r\nCODE=00101\r\n\f@PJL INFO STATUS\r\nCODE=99999\r\n\f",
     "status | status | status | status | status | status code=99999"},
    {"absurd numbers", "@PJL USTATUS JOB\r\nEND\r\nPAGES=99999999999999999999\r\n\f@PJL USTATUS PAGE\r\n-3\r\n\f"
     "@PJL INFO PAGECOUNT\r\nPAGECOUNT=1e9\r\n\f@PJL USTATUS PAGE\r\n999999999\r\n\f@PJL USTATUS PAGE\r\n1000000000\r\n\f",
     "job event=END | page | pagecount | page number=999999999 | page"},
    {"online neither true nor false", "@PJL INFO STATUS\r\nCODE=10001\r\nONLINE=MAYBE\r\n\f", "status code=10001"},
    {"unquoted and unterminated texts",
     "@PJL INFO STATUS\r\nDISPLAY=READY NOW \r\n\f@PJL USTATUS JOB\r\nSTART\r\nNAME=\"half\r\n\f",
     "status display=\"READY NOW\" | job event=START name=\"half\""},
    {"noise between replies",
     "garbage\r\n\f@PJ@PJL ECHO a\r\n\f\0\0xx\033E@PJL ECHO b\r\n\f trailing"s,
     "echo text=\"a\" | echo text=\"b\""},
    {"NUL and control bytes inside a reply",
     "@PJL INFO STATUS\r\nCODE=10001\r\nDISPLAY=\"RE\0A\033DY\"\r\n\0\f"s,
     "status code=10001 display=\"READY\""},
    {"a text over its bound is cut", "@PJL INFO ID\r\n\"" + kLongText + "\"\r\n\f@PJL ECHO " + kLongText + "\r\n\f",
     "id text=\"" + std::string(zxpjl::kMaxTextBytes, 'W') + "\" | echo text=\"" +
         std::string(zxpjl::kMaxTextBytes, 'W') + "\""},
    {"a value past the line bound is not read",
     "@PJL INFO STATUS\r\nONLINE=" + std::string(250, ' ') + "FALSE\r\nCODE=10001\r\n\f", "status code=10001"},
    {"a reply cut short by the next", "@PJL USTATUS DEVICE\r\nCODE=410@PJL INFO ID\r\n\"ZELNOR XY100\"\r\n\f",
     "id text=\"ZELNOR XY100\""},
    {"a reply cut at a line end", "@PJL USTATUS JOB\r\nEND\r\n@PJL ECHO c\r\n\f", "echo text=\"c\""},
    {"a reply that never ends is dropped up to its form feed",
     "@PJL USTATUS DEVICE\r\n" + std::string(20000, 'A') + "\f@PJL ECHO after\r\n\f", "echo text=\"after\""},
    {"the longest reply kept", "@PJL ECHO x\r\n" + std::string(zxpjl::kMaxReplyBytes - 13, 'y') + "\f",
     "echo text=\"x\""},
    {"one byte longer is dropped", "@PJL ECHO x\r\n" + std::string(zxpjl::kMaxReplyBytes - 12, 'y') + "\f", ""},
    {"not a reply", "@PJLX ECHO a\r\n\f@PJ\f\f\f", ""},
    {"a reply whose form feed has not come", "@PJL ECHO pending\r\n", ""},
};

TEST(PjlReplyTest, TableFedWholeByteByByteAndInPieces) {
    for (const ReplyCase& c : kReplyCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FeedInPieces(c.bytes, 0), c.replies);
        // Single bytes split every CR LF pair and every @PJL mark, so nothing may depend on seeing
        // them in one call.
        EXPECT_EQ(FeedInPieces(c.bytes, 1), c.replies);
        EXPECT_EQ(FeedInPieces(c.bytes, 7), c.replies);
        // Most rows fit in one such piece; the reply with 20000 letters is split while it is
        // already being dropped.
        EXPECT_EQ(FeedInPieces(c.bytes, 4096), c.replies);
    }
}

TEST(PjlReplyTest, SkippedCountsNoiseAndDroppedReplies) {
    std::size_t skipped = 0;
    FeedInPieces("junk@PJL ECHO a\r\n\f", 1, &skipped);
    // Only the four bytes of "junk" count; the reply that follows adds nothing.
    EXPECT_EQ(skipped, 4u);
    FeedInPieces("@PJLX\f", 0, &skipped);
    // The mark must not run on into another letter, so all six bytes count, the form feed
    // included.
    EXPECT_EQ(skipped, 6u);
    const std::string endless = "@PJL INFO STATUS\r\n" + std::string(20000, 'A') + "\f";
    FeedInPieces(endless, 3, &skipped);
    // A reply that outgrows the limit counts in full, from its valid first line to its form feed:
    // 18 + 20000 + 1 bytes.
    EXPECT_EQ(skipped, endless.size());
    FeedInPieces("@PJL ECHO a\r\n\f", 0, &skipped);
    EXPECT_EQ(skipped, 0u);
}

TEST(PjlReplyTest, EndlessStreamWithoutFormFeedCostsBoundedMemoryAndResyncs) {
    ReplyParser parser;
    std::vector<Reply> replies;
    const std::string chunk(4096, 'Z');
    parser.Feed("@PJL USTATUS DEVICE\r\n", replies);
    for (int i = 0; i < 256; ++i) parser.Feed(chunk, replies);  // 1 MiB without a form feed
    EXPECT_TRUE(replies.empty());
    // The bytes are counted although no form feed has come yet, so they are given up as they
    // arrive. The bound is a lower one because the opening line may be counted as well.
    EXPECT_GE(parser.skipped(), 256 * chunk.size());
    // The leading form feed ends the dropped reply; without it the next one would not be the clean
    // start tested here.
    parser.Feed("\f@PJL USTATUS PAGE\r\n2\r\n\f", replies);
    EXPECT_EQ(DescribeAll(replies), "page number=2");
}

TEST(PjlReplyTest, ParseReplyTakesOneReplyWithoutItsFormFeed) {
    std::optional<Reply> reply = zxpjl::ParseReply("@PJL USTATUS PAGE\r\n3\r\n");
    // Stops the test here on an empty result, which the next line would otherwise dereference.
    ASSERT_TRUE(reply);
    EXPECT_EQ(Describe(*reply), "page number=3");
    // A bare line feed separates the lines, and the last line needs no line end.
    reply = zxpjl::ParseReply("@PJL INFO ID\n\"ZELNOR XY100\"");
    ASSERT_TRUE(reply);
    EXPECT_EQ(Describe(*reply), "id text=\"ZELNOR XY100\"");
    EXPECT_FALSE(zxpjl::ParseReply(""));
    EXPECT_FALSE(zxpjl::ParseReply("CODE=10001"));
    EXPECT_FALSE(zxpjl::ParseReply("@PJ"));
    // The mark alone is not enough: something other than a letter must follow it.
    EXPECT_FALSE(zxpjl::ParseReply("@PJLECHO a"));
    // The first line puts this 13 bytes over the limit, which holds here as it does in the parser.
    EXPECT_FALSE(zxpjl::ParseReply("@PJL ECHO a\r\n" + std::string(zxpjl::kMaxReplyBytes, 'a')));
}

}  // namespace
