// The one send-with-retries loop and the connection attempts with growing
// pauses, as both senders of a job (the CUPS backend, the printer
// application's socket device) use them: a scripted connection, and a
// listening socket on 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connect-retries.h"
#include "resend-loop.h"
#include "unique-handle.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using zxpjl::ConnectionEnd;
using zxpjl::ResendEnd;

// A scripted job: its connections' ends in turn, the stop and the keeper.
struct Script {
    Script(std::vector<ConnectionEnd> ends, int stopAt = -1, bool stopsInPause = false, std::string why = {})
        : connections(std::move(ends)), stopAfter(stopAt), stopInPause(stopsInPause), notKept(std::move(why)) {}

    std::vector<ConnectionEnd> connections;
    int stopAfter;  // the stop comes after this many connections (-1: never)
    bool stopInPause;
    std::string notKept;
    // What the loop did.
    int ran = 0;
    std::vector<int> resends;
    std::vector<seconds> pauses;

    zxpjl::ResendHooks Hooks() {
        zxpjl::ResendHooks hooks;
        hooks.connection = [this] { return connections.at(static_cast<std::size_t>(ran++)); };
        hooks.stop = [this] { return stopAfter >= 0 && ran >= stopAfter; };
        hooks.notKept = [this] { return notKept; };
        hooks.pausing = [this](int resend, seconds pause) {
            resends.push_back(resend);
            pauses.push_back(pause);
        };
        hooks.pause = [this](seconds) { return !stopInPause; };
        return hooks;
    }
};

TEST(ResendLoop, DropsAreFollowedByResendsWithGrowingPausesUpToTheLimit) {
    constexpr auto kDrop = ConnectionEnd::kDropped;
    constexpr auto kDone = ConnectionEnd::kDone;
    struct Case {
        const char* name;
        Script script;
        ResendEnd end;
        int drops;
        std::vector<seconds> pauses;
    };
    std::vector<Case> cases = {
        {"done at once", {{kDone}}, ResendEnd::kDone, 0, {}},
        {"two drops", {{kDrop, kDrop, kDone}}, ResendEnd::kDone, 2, {seconds{1}, seconds{2}}},
        {"the last resend",
         {{kDrop, kDrop, kDrop, kDrop, kDrop, kDone}},
         ResendEnd::kDone,
         5,
         {seconds{1}, seconds{2}, seconds{4}, seconds{8}, seconds{8}}},
        {"one drop too many",
         {{kDrop, kDrop, kDrop, kDrop, kDrop, kDrop}},
         ResendEnd::kTooManyDrops,
         6,
         {seconds{1}, seconds{2}, seconds{4}, seconds{8}, seconds{8}}},
        {"stopped, then dropped", {{kDrop, kDone}, 1}, ResendEnd::kStopped, 1, {}},
        {"stopped in the pause", {{kDrop, kDone}, -1, true}, ResendEnd::kStoppedInPause, 1, {seconds{1}}},
        {"not kept", {{kDrop, kDone}, -1, false, "the job is larger than 1 GiB"}, ResendEnd::kNotKept, 1, {}},
    };
    for (Case& c : cases) {
        zxpjl::ResendLoop loop;
        zxpjl::ResendResult result = loop.Run(c.script.Hooks());
        EXPECT_EQ(result.end, c.end) << c.name;
        EXPECT_EQ(static_cast<bool>(result), c.end == ResendEnd::kDone) << c.name;
        EXPECT_EQ(result.drops, c.drops) << c.name;
        EXPECT_EQ(loop.drops(), c.drops) << c.name;
        EXPECT_EQ(c.script.pauses, c.pauses) << c.name;
        EXPECT_EQ(result.notKept, c.end == ResendEnd::kNotKept ? c.script.notKept : "") << c.name;
        for (std::size_t i = 0; i < c.script.resends.size(); ++i) EXPECT_EQ(c.script.resends[i], int(i) + 1);
    }
}

// A job sent in several calls (as the printer application gets its bytes)
// keeps one count of its drops.
TEST(ResendLoop, TheCountOfDropsLastsAcrossRuns) {
    zxpjl::ResendLoop loop;
    Script first{{ConnectionEnd::kDropped, ConnectionEnd::kDropped, ConnectionEnd::kDropped, ConnectionEnd::kDone}};
    EXPECT_TRUE(loop.Run(first.Hooks()));
    Script second{{ConnectionEnd::kDropped, ConnectionEnd::kDropped, ConnectionEnd::kDropped}};
    zxpjl::ResendResult result = loop.Run(second.Hooks());
    EXPECT_EQ(result.end, ResendEnd::kTooManyDrops);
    EXPECT_EQ(result.drops, 6);
    EXPECT_EQ(second.resends, (std::vector<int>{4, 5}));
}

// A listening socket on 127.0.0.1, on a port of its own, that queues up
// to `backlog` connections.
struct Listener {
    UniqueFd fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    std::string port;
    explicit Listener(int backlog = 4) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd.get(), backlog), 0);
        socklen_t size = sizeof address;
        EXPECT_EQ(::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size), 0);
        port = std::to_string(ntohs(address.sin_port));
    }
};

TEST(ConnectRetries, ConnectsGivesUpOrStops) {
    zxpjl::ConnectPlan plan;
    plan.giveUpAfter = milliseconds{300};
    plan.tryTimeout = milliseconds{200};
    plan.firstPause = milliseconds{20};
    plan.longestPause = milliseconds{40};
    std::vector<zxpjl::FailedAttempt> failed;
    auto report = [&](const zxpjl::FailedAttempt& attempt) { failed.push_back(attempt); };

    Listener listener;
    zxpjl::ConnectResult connected = zxpjl::ConnectWithRetries("127.0.0.1", listener.port, plan, nullptr, report);
    ASSERT_TRUE(connected) << connected.why;
    EXPECT_EQ(connected.end, zxpjl::ConnectEnd::kConnected);
    EXPECT_TRUE(connected.printer);
    EXPECT_EQ(connected.attempts, 1);
    EXPECT_TRUE(failed.empty());

    // The same port with nobody listening: refused until the plan's time is
    // up, each failure told, the last one with no pause after it.
    const std::string port = listener.port;
    listener.fd.reset();
    zxpjl::ConnectResult refused = zxpjl::ConnectWithRetries("127.0.0.1", port, plan, nullptr, report);
    EXPECT_EQ(refused.end, zxpjl::ConnectEnd::kGaveUp);
    EXPECT_FALSE(refused.printer);
    EXPECT_FALSE(refused.why.empty());
    ASSERT_EQ(failed.size(), static_cast<std::size_t>(refused.attempts));
    for (std::size_t i = 0; i < failed.size(); ++i) {
        EXPECT_EQ(failed[i].number, static_cast<int>(i) + 1);
        EXPECT_EQ(failed[i].pause.count() == 0, i + 1 == failed.size()) << i;
        EXPECT_LE(failed[i].pause, plan.longestPause);
    }

    // A stop ends the attempts at the first failure.
    failed.clear();
    zxpjl::ConnectResult stopped = zxpjl::ConnectWithRetries("127.0.0.1", port, plan, [] { return true; }, report);
    EXPECT_EQ(stopped.end, zxpjl::ConnectEnd::kStopped);
    EXPECT_EQ(stopped.attempts, 1);
    EXPECT_TRUE(failed.empty());
}

// A printer that does not answer: a listener whose queue is full (one
// connection it never takes), so that a new connection waits for an answer
// that never comes.
struct SilentPrinter {
    Listener listener{0};
    UniqueFd waiting{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    SilentPrinter() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(std::stoi(listener.port)));
        EXPECT_EQ(::connect(waiting.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // The queue is full once the listener has that connection.
        pollfd queued{listener.fd.get(), POLLIN, 0};
        EXPECT_EQ(::poll(&queued, 1, 10000), 1);
    }
};

// Each attempt lasts the time left before giving up, but at least the
// plan's shortest try: a stop asked about on the third 100 ms of an
// attempt ends only an attempt that is not cut short.
TEST(ConnectRetries, AnAttemptLastsAtLeastTheShortestTry) {
    SilentPrinter printer;
    zxpjl::ConnectPlan plan;
    plan.giveUpAfter = milliseconds{0};
    plan.tryTimeout = seconds{30};
    int asked = 0;
    auto stopOnThird = [&] { return ++asked >= 3; };

    zxpjl::ConnectResult cut =
        zxpjl::ConnectWithRetries("127.0.0.1", printer.listener.port, plan, stopOnThird, nullptr);
    EXPECT_EQ(cut.end, zxpjl::ConnectEnd::kGaveUp) << cut.why;
    EXPECT_EQ(cut.attempts, 1);
    EXPECT_LT(asked, 3);

    asked = 0;
    plan.shortestTry = seconds{30};
    zxpjl::ConnectResult whole =
        zxpjl::ConnectWithRetries("127.0.0.1", printer.listener.port, plan, stopOnThird, nullptr);
    EXPECT_EQ(whole.end, zxpjl::ConnectEnd::kStopped) << whole.why;
    EXPECT_EQ(whole.attempts, 1);
    EXPECT_GE(asked, 3);
}

}  // namespace
