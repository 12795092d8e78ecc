// zxprinter-auth on its own: it answers "yes" or "no" to root and the
// service's user alone, takes no request beyond its bounds, and answers
// every client of a burst, one check after the other.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "auth-helper-process.h"
#include "auth-protocol.h"
#include "test-accounts.h"

namespace {

// A request of `user` with `password`, in the helper's framing.
std::string Request(const std::string& user, const std::string& password) {
    return user + std::string(1, '\0') + password + std::string(1, '\0');
}

// What the helper answers one connection that sends `request`.
std::string Ask(const std::string& socket, const std::string& request) {
    const int fd = ConnectLocal(socket);
    if (fd < 0) return "(no connection)";
    std::string answer = Exchange(fd, request);
    ::close(fd);
    return answer;
}

// A helper whose admin group is the test accounts' own.
class AuthHelper : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestAccounts::Possible()) GTEST_SKIP() << "making test accounts needs root";
        ASSERT_TRUE(accounts.ready) << accounts.error;
        helper.options = {"--admin-group", accounts.group, "--service", "zxprinter-test"};
        ASSERT_EQ(helper.Start(), "");
    }
    TestAccounts accounts;
    AuthHelperProcess helper;
};

TEST_F(AuthHelper, AnswersOnlyWhetherTheLoginIsAnAdministrators) {
    struct Case {
        const char* what;
        std::string user, password;
        std::string_view answer;
    };
    const Case cases[] = {
        {"administrator", accounts.admin, accounts.adminPassword, kAuthYes},
        {"wrong password", accounts.admin, "not-" + accounts.adminPassword, kAuthNo},
        // A right password outside the group: the same "no".
        {"user outside the group", accounts.user, accounts.userPassword, kAuthNo},
        {"no such user", "zxnosuch" + std::to_string(::getpid()), "x", kAuthNo},
    };
    for (const Case& c : cases) EXPECT_EQ(Ask(helper.Socket(), Request(c.user, c.password)), c.answer) << c.what;
    EXPECT_EQ(helper.Log().find(accounts.adminPassword), std::string::npos);
}

// A request beyond the bounds, or not one, is closed unanswered; the
// helper answers the next.
TEST_F(AuthHelper, TakesNoRequestBeyondItsBounds) {
    struct Case {
        const char* what;
        std::string request;
    };
    const Case cases[] = {
        {"a name longer than a request", std::string(kMaxAuthRequest + 100, 'a')},
        {"a name over its limit", Request(std::string(kMaxAuthUser + 1, 'a'), "x")},
        {"a password over its limit", Request(accounts.admin, std::string(kMaxAuthPassword + 1, 'x'))},
        {"bytes after the request", Request(accounts.admin, accounts.adminPassword) + "more"},
        {"an empty name", Request("", accounts.adminPassword)},
        {"half a request", accounts.admin},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ask(helper.Socket(), c.request), "") << c.what;
        EXPECT_EQ(Ask(helper.Socket(), Request(accounts.admin, accounts.adminPassword)), kAuthYes) << "after " << c.what;
    }
}

// Only root and the service's user may ask: another user's connection, on
// a socket file opened to everyone, is closed unanswered.
TEST_F(AuthHelper, RefusesAPeerThatIsNotAllowed) {
    ASSERT_EQ(::chmod(helper.Dir().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(helper.Socket().c_str(), 0666), 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // nobody asks, with the administrator's right password.
        ::close(pipeFds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0) {
            ::_exit(3);
        }
        std::string answer = Ask(helper.Socket(), Request(accounts.admin, accounts.adminPassword));
        if (answer.empty()) answer = "(none)";
        ssize_t put = ::write(pipeFds[1], answer.data(), answer.size());
        ::_exit(put > 0 ? 0 : 4);
    }
    ::close(pipeFds[1]);
    std::string nobodys;
    char buffer[64];
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) nobodys.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(nobodys, "(none)");
    EXPECT_NE(helper.Log().find("refused a connection of uid 65534"), std::string::npos) << helper.Log();
    // Root may ask.
    EXPECT_EQ(Ask(helper.Socket(), Request(accounts.admin, accounts.adminPassword)), kAuthYes);
}

// Many clients at once: each waits its turn (in the queue, or in connect
// beyond it) and gets its own answer.
TEST_F(AuthHelper, AnswersEveryClientOfABurstInTurn) {
    constexpr int kClients = 24;
    std::vector<std::string> answers(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            const bool right = i % 3 == 0;
            answers[static_cast<std::size_t>(i)] =
                Ask(helper.Socket(), Request(accounts.admin, right ? accounts.adminPassword : "wrong" + std::to_string(i)));
        });
    }
    for (std::thread& client : clients) client.join();
    for (int i = 0; i < kClients; ++i) {
        EXPECT_EQ(answers[static_cast<std::size_t>(i)], i % 3 == 0 ? kAuthYes : kAuthNo) << "client " << i;
    }
}

}  // namespace
