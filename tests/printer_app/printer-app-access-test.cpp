// Who may do what on a zxprinter server: printing and reading need no
// login; the web forms, the log, printer settings and other users' jobs
// need a member of the admin group, checked with PAM against real accounts;
// a job's name and owner are shown only to its owner and administrators;
// the control socket is for root and that group.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cups/cups.h>
#include <grp.h>

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>
#include <ostream>
#include <regex>
#include <set>
#include <utility>
#include <vector>

#include "auth-helper-process.h"
#include "cups-test-support.h"
#include "printer-app-fixture.h"
#include "test-accounts.h"
#include "test-documents.h"

namespace {

// "user:password" in base64, as "Basic" credentials carry it.
std::string Base64Login(const std::string& user, const std::string& password) {
    std::string plain = user + ":" + password;
    char encoded[512];
    httpEncode64_2(encoded, sizeof encoded, plain.data(), static_cast<int>(plain.size()));
    return encoded;
}

struct WebAnswer {
    int status = 0;  // the HTTP status; 0: no connection
    std::string body;
};

// The answer to a GET of `path`, sent with "Basic" credentials when a user
// is given.
WebAnswer WebGet(int port, const std::string& path, const std::string& user, const std::string& password) {
    WebAnswer answer;
    http_t* http = httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr);
    if (http == nullptr) return answer;
    httpClearFields(http);
    if (!user.empty()) httpSetField(http, HTTP_FIELD_AUTHORIZATION, ("Basic " + Base64Login(user, password)).c_str());
    http_status_t status = HTTP_STATUS_ERROR;
    if (httpGet(http, path.c_str()) == 0) {
        while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
        }
        char buffer[8192];
        for (ssize_t got; (got = httpRead2(http, buffer, sizeof buffer)) > 0;) {
            answer.body.append(buffer, static_cast<std::size_t>(got));
        }
    }
    httpClose(http);
    answer.status = static_cast<int>(status);
    return answer;
}


// A hostile web client's request: `head` (the request line and header
// fields, each ending in CRLF) and `body` sent as they are on a connection
// of its own. The answer's status (0: no answer) and whole text.
WebAnswer RawHttp(int port, const std::string& head, const std::string& body = {}) {
    WebAnswer answer;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return answer;
    timeval wait{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        std::string request = head + "Host: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n";
        if (!body.empty()) {
            request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n";
        }
        request += "\r\n" + body;
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buffer[8192];
            for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
                answer.body.append(buffer, static_cast<std::size_t>(got));
            }
        }
    }
    ::close(fd);
    if (answer.body.rfind("HTTP/1.1 ", 0) == 0) answer.status = std::atoi(answer.body.c_str() + 9);
    return answer;
}

// How often `what` occurs in `text`.
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// The form token of a page's first form; "" when it has none or an empty one.
std::string FormToken(const std::string& page) {
    constexpr std::string_view kToken = "name=\"session\" value=\"";
    const std::size_t at = page.find(kToken);
    if (at == std::string::npos) return {};
    const std::size_t start = at + kToken.size();
    return page.substr(start, page.find('"', start) - start);
}

// The "Authorization" field of a login ("" for no user).
std::string AuthorizationField(const std::string& user, const std::string& password) {
    return user.empty() ? "" : "Authorization: Basic " + Base64Login(user, password) + "\r\n";
}

int WebStatus(int port, const std::string& path, const std::string& user, const std::string& password) {
    return WebGet(port, path, user, password).status;
}

// The IPP status ipptool reported for a request, as its keyword.
std::string IppStatus(const RunResult& result) {
    if (result.status == 0) return "successful-ok";
    for (const char* status : {"client-error-not-authenticated", "client-error-forbidden", "client-error-not-found",
                               "client-error-not-possible"}) {
        if ((result.out + result.err).find(status) != std::string::npos) return status;
    }
    return "other: " + result.out + result.err;
}

// `request` sent by `name` (none for "").
std::string AsUser(const std::string& request, const std::string& name) {
    std::string text = request;
    const std::string line = " ATTR name requesting-user-name erin\n";
    text.replace(text.find(line), line.size(), name.empty() ? "" : " ATTR name requesting-user-name " + name + "\n");
    return text;
}

// One job of a read's answer: "" for an attribute left out.
struct ShownJob {
    std::string state, name, owner;
    bool operator==(const ShownJob&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ShownJob& job) {
    return out << "{" << job.state << ", \"" << job.name << "\", \"" << job.owner << "\"}";
}

struct JobsAnswer {
    std::string status;  // the IPP status, as its keyword
    std::map<int, ShownJob> jobs;
};

// A read of the printer "xy": `operation` with the integer operation
// attributes `numbers`, asking for all attributes, sent through libcups by
// `requester` ("": no requesting-user-name) and, when a user is given, with
// their "Basic" credentials in the request itself, as a client sends them
// once it has logged in on its connection. The jobs of the answer are its
// job groups, by job-id, and its job's event notifications, by
// notify-job-id (one job's events merged).
JobsAnswer ReadJobs(int port, ipp_op_t operation, const std::vector<std::pair<const char*, int>>& numbers,
                    const std::string& requester, const std::string& user, const std::string& password) {
    JobsAnswer answer;
    // A refusal is an answer here, not a password prompt.
    cupsSetPasswordCB2([](const char*, http_t*, const char*, const char*, void*) -> const char* { return nullptr; },
                       nullptr);
    http_t* http = httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr);
    if (http == nullptr) return {"no connection", {}};
    if (!user.empty()) httpSetAuthString(http, "Basic", Base64Login(user, password).c_str());
    ipp_t* request = ippNewRequest(operation);
    const std::string uri = "ipp://127.0.0.1:" + std::to_string(port) + "/ipp/print/xy";
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    for (const auto& [name, value] : numbers) ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, name, value);
    if (!requester.empty()) {
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, requester.c_str());
    }
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
    ipp_t* response = cupsDoRequest(http, request, "/ipp/print/xy");
    answer.status = ippErrorString(response != nullptr ? ippGetStatusCode(response) : cupsLastError());
    ShownJob shown;
    int id = 0;
    auto flush = [&] {
        ShownJob& job = answer.jobs[id];
        for (auto field : {&ShownJob::state, &ShownJob::name, &ShownJob::owner}) {
            if ((job.*field).empty()) job.*field = shown.*field;
        }
        shown = {};
        id = 0;
    };
    for (ipp_attribute_t* attr = ippFirstAttribute(response); attr != nullptr; attr = ippNextAttribute(response)) {
        const char* name = ippGetName(attr);
        const ipp_tag_t group = ippGetGroupTag(attr);
        if (name == nullptr || (group != IPP_TAG_JOB && group != IPP_TAG_EVENT_NOTIFICATION)) {
            if (id != 0) flush();
            continue;
        }
        const std::string_view view(name);
        const char* text = ippGetString(attr, 0, nullptr);
        if (view == "job-id" || view == "notify-job-id") id = ippGetInteger(attr, 0);
        if (view == "job-state") shown.state = ippEnumString("job-state", ippGetInteger(attr, 0));
        if (view == "job-name") shown.name = text != nullptr ? text : "";
        if (view == "job-originating-user-name") shown.owner = text != nullptr ? text : "";
    }
    if (id != 0) flush();
    ippDelete(response);
    httpClose(http);
    return answer;
}

// The printer "xy"'s printer-state, as its keyword.
std::string PrinterStateOf(const PrinterApp& app) {
    RunResult result = app.Ipptool(app.PrinterUri("xy"), IppRequest("State", "Get-Printer-Attributes",
                                                                     " STATUS successful-ok\n DISPLAY printer-state"));
    constexpr std::string_view kState = "printer-state (enum) = ";
    const std::size_t at = result.out.find(kState);
    if (at == std::string::npos) return result.out + result.err;
    const std::size_t start = at + kState.size();
    return result.out.substr(start, result.out.find_first_of(" \n", start) - start);
}

struct Login {
    const char* who;
    std::string user, password;
    const char* ipp;  // the IPP status expected for an administrative request
    int http;         // the HTTP status expected for an administrative page
};

// Starts `app` with the test accounts' admin group and one printer "xy";
// when `helper` is given, it is started and checks the passwords. Returns
// "" or why not.
std::string StartAccountsServer(PrinterApp& app, const TestAccounts& accounts, AuthHelperProcess* helper) {
    app.serverOptions = accounts.ServerOptions();
    // Refusals held back briefly, and no lock from the many refusals of
    // these tests (the lock has a test of its own).
    app.serverOptions.insert(app.serverOptions.end(), {"login-delay-ms=1", "login-failures=1000"});
    if (helper != nullptr) {
        helper->options = {"--admin-group", accounts.group, "--service", "zxprinter-test"};
        if (std::string error = helper->Start(); !error.empty()) return error;
        app.serverOptions.push_back("auth-socket=" + helper->Socket());
    }
    if (std::string error = app.Start(); !error.empty()) return error;
    return app.AddPrinter("xy");
}

// A server whose admin group is the test accounts' own, with one printer.
class PrinterAppAccess : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestAccounts::Possible()) GTEST_SKIP() << "making test accounts needs root";
        ASSERT_TRUE(accounts.ready) << accounts.error;
        ASSERT_EQ(StartAccountsServer(app, accounts, nullptr), "");
    }
    TestAccounts accounts;
    PrinterApp app;
};

// Where a server checks passwords: with PAM in its own process, or by
// asking the password helper (-o auth-socket).
enum class PasswordCheck { InProcess, ByTheHelper };
void PrintTo(PasswordCheck check, std::ostream* out) {
    *out << (check == PasswordCheck::InProcess ? "in process" : "by the helper");
}

// A server as PrinterAppAccess's, checking passwords where the parameter says.
class PrinterAppAdminLogins : public ::testing::TestWithParam<PasswordCheck> {
protected:
    void SetUp() override {
        if (!TestAccounts::Possible()) GTEST_SKIP() << "making test accounts needs root";
        ASSERT_TRUE(accounts.ready) << accounts.error;
        ASSERT_EQ(StartAccountsServer(app, accounts, GetParam() == PasswordCheck::ByTheHelper ? &helper : nullptr), "");
    }
    TestAccounts accounts;
    AuthHelperProcess helper;
    PrinterApp app;
};

TEST_P(PrinterAppAdminLogins, AdministrationNeedsAMemberOfTheAdminGroup) {

    const Login logins[] = {
        {"nobody", "", "", "client-error-not-authenticated", 401},
        {"wrong password", accounts.admin, "not-" + accounts.adminPassword, "client-error-not-authenticated", 401},
        // Answered as a wrong password is: a refusal tells nothing of it.
        {"user outside the group", accounts.user, accounts.userPassword, "client-error-not-authenticated", 401},
        {"administrator", accounts.admin, accounts.adminPassword, "successful-ok", 200},
    };
    const std::pair<const char*, const char*> requests[] = {
        {"Pause-Printer", ""},
        {"Resume-Printer", ""},
        {"Set-Printer-Attributes", " GROUP printer-attributes-tag\n ATTR text printer-location \"Room 2\""},
        {"Cancel-Jobs", ""},
    };
    for (const Login& login : logins) {
        for (const auto& [operation, body] : requests) {
            RunResult result = app.Ipptool(WithLogin(app.PrinterUri("xy"), login.user, login.password),
                                           IppRequest(operation, operation, std::string(body) + "\n STATUS successful-ok"));
            EXPECT_EQ(IppStatus(result), login.ipp) << operation << " as " << login.who;
        }
        for (const char* page : {"/logfile.txt", "/xy/config", "/xy/zxsettings", "/addprinter"}) {
            int status = WebStatus(app.port(), page, login.user, login.password);
            // The log answers a range request with 206 too.
            if (status == 206) status = 200;
            EXPECT_EQ(status, login.http) << page << " as " << login.who;
        }
    }
    // Printing and looking at the printer need no login.
    TempDir docs;
    std::string pdf = docs / "page.pdf";
    MakePdf("%!PS\nshowpage\n", pdf);
    EXPECT_EQ(app.Print("xy", pdf, "application/pdf").state, "completed");
    EXPECT_EQ(WebStatus(app.port(), "/xy/", "", ""), 200);
    // Refusals are logged with the name, never the password.
    std::string log = app.Log();
    EXPECT_NE(log.find("Login refused for \"" + accounts.admin + "\""), std::string::npos);
    // The helper tells only "no": it logs which no it was.
    const std::string& refusals = GetParam() == PasswordCheck::ByTheHelper ? helper.Log() : log;
    EXPECT_NE(refusals.find("\"" + accounts.user + "\" is not an administrator"), std::string::npos) << refusals;
    EXPECT_EQ(log.find(accounts.adminPassword), std::string::npos);
    EXPECT_EQ(helper.Log().find(accounts.adminPassword), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Checks, PrinterAppAdminLogins,
                         ::testing::Values(PasswordCheck::InProcess, PasswordCheck::ByTheHelper),
                         [](const ::testing::TestParamInfo<PasswordCheck>& info) {
                             return info.param == PasswordCheck::InProcess ? "InProcess" : "ByTheHelper";
                         });

// A server told to ask a helper that does not answer lets nobody in (never
// back to checking itself), and says why once; once the helper runs, the
// administrator is let in again.
TEST(PrinterAppPasswordHelper, NoAnswerIsNoLogin) {
    if (!TestAccounts::Possible()) GTEST_SKIP() << "making test accounts needs root";
    TestAccounts accounts;
    ASSERT_TRUE(accounts.ready) << accounts.error;
    AuthHelperProcess helper;  // not started yet
    PrinterApp app;
    app.serverOptions = accounts.ServerOptions();
    app.serverOptions.insert(app.serverOptions.end(),
                             {"login-delay-ms=1", "login-failures=1000", "auth-socket=" + helper.Socket()});
    ASSERT_EQ(app.Start(), "");
    ASSERT_EQ(app.AddPrinter("xy"), "");
    const std::pair<std::string, std::string> logins[] = {
        {accounts.admin, accounts.adminPassword},
        {accounts.admin, "not-" + accounts.adminPassword},
        {accounts.user, accounts.userPassword},
        {accounts.admin, accounts.adminPassword},
    };
    const std::string pause = IppRequest("Pause", "Pause-Printer", " STATUS successful-ok");
    for (const auto& [user, password] : logins) {
        EXPECT_EQ(WebStatus(app.port(), "/logfile.txt", user, password), 401) << user;
        EXPECT_EQ(IppStatus(app.Ipptool(WithLogin(app.PrinterUri("xy"), user, password), pause)),
                  "client-error-not-authenticated")
            << user;
    }
    EXPECT_EQ(PrinterStateOf(app), "idle");
    EXPECT_EQ(Count(app.Log(), "does not answer"), 1u) << app.Log();

    helper.options = {"--admin-group", accounts.group, "--service", "zxprinter-test"};
    ASSERT_EQ(helper.Start(), "");
    EXPECT_EQ(IppStatus(app.Ipptool(WithLogin(app.PrinterUri("xy"), accounts.admin, accounts.adminPassword), pause)),
              "successful-ok");
    EXPECT_EQ(Count(app.Log(), "answers again"), 1u) << app.Log();
}

// Every IPP operation that changes a printer or the server needs an
// administrator; Identify-Printer, which changes nothing and which IPP
// Everywhere clients send without a login, stays open.
TEST_F(PrinterAppAccess, ChangingAPrinterOrTheServerNeedsAnAdministrator) {
    struct Operation {
        std::string operation;
        const char* anonymous;  // the IPP status without a login
    };
    const Operation operations[] = {
        {"Disable-Printer", "client-error-not-authenticated"},
        {"Enable-Printer", "client-error-not-authenticated"},
        {"Hold-New-Jobs", "client-error-not-authenticated"},
        {"Release-Held-New-Jobs", "client-error-not-authenticated"},
        {"Pause-Printer", "client-error-not-authenticated"},
        {"Resume-Printer", "client-error-not-authenticated"},
        {"Identify-Printer", "successful-ok"},
    };
    for (const Operation& op : operations) {
        const std::string request = IppRequest(op.operation, op.operation, "\n STATUS successful-ok");
        EXPECT_EQ(IppStatus(app.Ipptool(app.PrinterUri("xy"), request)), op.anonymous) << op.operation << " without a login";
        EXPECT_EQ(IppStatus(app.Ipptool(WithLogin(app.PrinterUri("xy"), accounts.admin, accounts.adminPassword), request)),
                  "successful-ok")
            << op.operation << " as an administrator";
    }
}

// The printer page's forms (pause, hold new jobs, default, identify, test
// page) are an administrator's: a visitor gets no form token, a post
// without a login is refused with a login prompt, and a post from another
// site's page, even in a logged-in administrator's browser, is refused.
TEST_F(PrinterAppAccess, ThePrinterPagesFormsAreAnAdministratorsOwnAndTheirOwnSitesOnly) {
    const std::string admin = AuthorizationField(accounts.admin, accounts.adminPassword);
    const std::string user = AuthorizationField(accounts.user, accounts.userPassword);
    const std::string visitorsPage = RawHttp(app.port(), "GET /xy/ HTTP/1.1\r\n").body;
    const std::string adminsPage = RawHttp(app.port(), "GET /xy/ HTTP/1.1\r\n" + admin).body;
    ASSERT_NE(visitorsPage.find("<form"), std::string::npos) << visitorsPage;
    EXPECT_EQ(FormToken(visitorsPage), "") << "a form token on the public page";
    EXPECT_EQ(FormToken(RawHttp(app.port(), "GET / HTTP/1.1\r\n").body), "") << "a form token on the home page";
    const std::string token = FormToken(adminsPage);
    ASSERT_FALSE(token.empty()) << adminsPage;
    // Another login's token is its own.
    EXPECT_NE(FormToken(RawHttp(app.port(), "GET /xy/ HTTP/1.1\r\n" +
                                                AuthorizationField(accounts.admin, "not-" + accounts.adminPassword))
                            .body),
              token);

    const std::string post = "POST /xy/ HTTP/1.1\r\n";
    const std::string pause = "session=" + token + "&action=pause-printer";
    struct Post {
        const char* what;
        std::string head, form;
        int status;
    };
    const Post refused[] = {
        {"without a login", post, pause, 401},
        {"by a user outside the admin group", post + user, pause, 401},
        {"with another token", post + admin, "session=0&action=pause-printer", 403},
        {"with no token", post + admin, "action=pause-printer", 403},
        {"from another site", post + admin + "Origin: http://attacker.example\r\n", pause, 403},
        {"from another port", post + admin + "Origin: http://127.0.0.1:" + std::to_string(app.port() + 1) + "\r\n",
         pause, 403},
        {"from a page of no origin", post + admin + "Origin: null\r\n", pause, 403},
        {"referred by another site", post + admin + "Referer: http://attacker.example/page.html\r\n", pause, 403},
    };
    for (const Post& attempt : refused) {
        EXPECT_EQ(RawHttp(app.port(), attempt.head, attempt.form).status, attempt.status) << attempt.what;
        EXPECT_EQ(PrinterStateOf(app), "idle") << "paused by a post " << attempt.what;
    }
    EXPECT_EQ(PrinterStateOf(app), "idle");
    // The administrator's own page, from the server's own site.
    const WebAnswer paused = RawHttp(
        app.port(), post + admin + "Origin: http://127.0.0.1:" + std::to_string(app.port()) + "\r\n", pause);
    EXPECT_EQ(paused.status, 200) << paused.body;
    EXPECT_EQ(PrinterStateOf(app), "stopped");
}

TEST_F(PrinterAppAccess, AJobIsItsOwnersUnlessAnAdministratorLogsIn) {
    ASSERT_EQ(app.Command({"pause", "-d", "xy"}).status, 0);
    TempDir docs;
    std::string pdf = docs / "page.pdf";
    MakePdf("%!PS\nshowpage\n", pdf);
    int id = app.Submit("xy", pdf, "application/pdf", "Salaries 2027");  // submitted by erin
    ASSERT_GT(id, 0);

    std::string jobId = " ATTR integer job-id " + std::to_string(id) + "\n STATUS successful-ok";
    std::string names = " ATTR keyword requested-attributes job-id,job-name\n STATUS successful-ok";
    struct Case {
        const char* what;
        std::string operation, body, requester, user, password;
        const char* expected;
    };
    const Case cases[] = {
        {"my jobs", "Get-Jobs", " ATTR boolean my-jobs true\n" + names, "mallory", "", "", "successful-ok"},
        {"holding another user's job", "Hold-Job", jobId, "mallory", "", "", "client-error-not-authenticated"},
        {"releasing another user's job", "Release-Job", jobId, "mallory", "", "", "client-error-not-authenticated"},
        {"holding as a non-administrator", "Hold-Job", jobId, "mallory", accounts.user, accounts.userPassword,
         "client-error-not-authenticated"},
        {"the owner holds", "Hold-Job", jobId, "erin", "", "", "successful-ok"},
        {"an administrator releases", "Release-Job", jobId, "mallory", accounts.admin, accounts.adminPassword,
         "successful-ok"},
        {"cancelling another user's job", "Cancel-Job", jobId, "mallory", "", "", "client-error-not-authenticated"},
        {"cancelling as a non-administrator", "Cancel-Job", jobId, "mallory", accounts.user, accounts.userPassword,
         "client-error-not-authenticated"},
        {"the owner cancels", "Cancel-Job", jobId, "erin", "", "", "successful-ok"},
    };
    for (const Case& c : cases) {
        RunResult result = app.Ipptool(WithLogin(app.PrinterUri("xy"), c.user, c.password),
                                       AsUser(IppRequest(c.what, c.operation, c.body), c.requester));
        EXPECT_EQ(IppStatus(result), c.expected) << c.what;
    }
    EXPECT_EQ(app.JobStatus("xy", id).state, "canceled");
}

// A job's name and owner are private: anyone may read the printer's jobs
// (never a login prompt), and sees every job's state, but the name and the
// owner only of their own jobs, an administrator of all. An IPP requester
// is their login, or the requesting-user-name they send without one; a web
// visitor is their login or nobody.
TEST_F(PrinterAppAccess, JobNamesAndOwnersAreForTheOwnerAndAdministrators) {
    ASSERT_EQ(app.Command({"pause", "-d", "xy"}).status, 0);
    // mallory watches the printer's new jobs (their events tell a job's
    // name and owner too).
    RunResult subscribed = app.Ipptool(
        app.PrinterUri("xy"),
        AsUser(IppRequest("Subscribe", "Create-Printer-Subscriptions",
                          " GROUP subscription-attributes-tag\n ATTR keyword notify-events job-created\n"
                          " ATTR keyword notify-pull-method ippget\n STATUS successful-ok\n"
                          " DISPLAY notify-subscription-id"),
               "mallory"));
    std::smatch subscription;
    const std::regex subscriptionId("notify-subscription-id \\(integer\\) = (\\d+)");
    ASSERT_TRUE(std::regex_search(subscribed.out, subscription, subscriptionId)) << subscribed.out << subscribed.err;
    TempDir docs;
    std::string pdf = docs / "page.pdf";
    MakePdf("%!PS\nshowpage\n", pdf);
    const std::string erinsName = "Salaries 2027", usersName = "Letter to the bank";
    const int erinsJob = app.Submit("xy", pdf, "application/pdf", erinsName);  // submitted by erin
    ASSERT_GT(erinsJob, 0);
    RunResult submitted = app.Ipptool(
        app.PrinterUri("xy"),
        AsUser(IppRequest("Submit", "Print-Job",
                          " ATTR name job-name \"" + usersName +
                              "\"\n ATTR mimeMediaType document-format application/pdf\n FILE " + pdf +
                              "\n STATUS successful-ok\n DISPLAY job-id"),
               accounts.user));
    std::smatch displayed;
    ASSERT_TRUE(std::regex_search(submitted.out, displayed, std::regex("job-id \\(integer\\) = (\\d+)")))
        << submitted.out << submitted.err;
    const int usersJob = std::stoi(displayed[1]);

    struct Who {
        const char* who;
        std::string requester, user, password;
        std::set<std::string> sees;  // the owners whose jobs' names and owners they see
    };
    const Who readers[] = {
        {"another user", "mallory", "", "", {}},
        {"nobody named", "", "", "", {}},
        {"a refused login, naming the owner", "erin", accounts.admin, "not-" + accounts.adminPassword, {}},
        {"the owner, by name", "erin", "", "", {"erin"}},
        {"the owner, logged in", "mallory", accounts.user, accounts.userPassword, {accounts.user}},
        {"an administrator", "mallory", accounts.admin, accounts.adminPassword, {"erin", accounts.user}},
    };
    struct Job {
        int id;
        std::string owner, name;
    };
    const Job jobs[] = {{erinsJob, "erin", erinsName}, {usersJob, accounts.user, usersName}};
    struct Read {
        const char* what;
        ipp_op_t operation;
        std::vector<std::pair<const char*, int>> numbers;
        std::set<int> jobs;  // the jobs it answers with
    };
    const Read reads[] = {
        {"Get-Jobs", IPP_OP_GET_JOBS, {}, {erinsJob, usersJob}},
        {"Get-Job-Attributes", IPP_OP_GET_JOB_ATTRIBUTES, {{"job-id", erinsJob}}, {erinsJob}},
        // Their job-created events, whose job states are those of then.
        {"Get-Notifications", IPP_OP_GET_NOTIFICATIONS,
         {{"notify-subscription-ids", std::stoi(subscription[1])}}, {erinsJob, usersJob}},
    };
    for (const Who& reader : readers) {
        for (const Read& read : reads) {
            std::map<int, ShownJob> expected;
            JobsAnswer answer = ReadJobs(app.port(), read.operation, read.numbers, reader.requester, reader.user,
                                         reader.password);
            for (const Job& job : jobs) {
                if (read.jobs.count(job.id) == 0) continue;
                const bool sees = reader.sees.count(job.owner) != 0;
                std::string state = "pending";
                if (read.operation == IPP_OP_GET_NOTIFICATIONS) {
                    state = answer.jobs.count(job.id) != 0 ? answer.jobs.at(job.id).state : "(no event)";
                }
                expected[job.id] = {state, sees ? job.name : "", sees ? job.owner : ""};
            }
            const std::string what = std::string(read.what) + " by " + reader.who;
            EXPECT_EQ(answer.status, "successful-ok") << what;
            EXPECT_EQ(answer.jobs, expected) << what;
        }
    }

    // The printer's web page lists every job with its state; the name and
    // the owner only for the visitor's own jobs, all for an administrator.
    const Who visitors[] = {
        {"an anonymous visitor", "", "", "", {}},
        {"the owner, logged in", "", accounts.user, accounts.userPassword, {accounts.user}},
        {"an administrator", "", accounts.admin, accounts.adminPassword, {"erin", accounts.user}},
    };
    for (const Who& visitor : visitors) {
        WebAnswer page = WebGet(app.port(), "/xy/", visitor.user, visitor.password);
        ASSERT_EQ(page.status, 200) << visitor.who;
        for (const Job& job : jobs) {
            const bool sees = visitor.sees.count(job.owner) != 0;
            const std::string context = std::string(visitor.who) + ", job " + std::to_string(job.id) + "\n" + page.body;
            EXPECT_NE(page.body.find("<tr><td>" + std::to_string(job.id) + "</td>"), std::string::npos) << context;
            EXPECT_EQ(page.body.find(job.name) != std::string::npos, sees) << context;
            EXPECT_EQ(page.body.find("<td>" + job.owner + "</td>") != std::string::npos, sees) << context;
        }
    }
    // A server stops at once with no jobs waiting.
    for (const Job& job : jobs) EXPECT_EQ(app.Command({"cancel", "-d", "xy", "-j", std::to_string(job.id)}).status, 0);
}

// Passwords cannot be tried fast: a refusal tells nothing of the password
// (a right one of a user outside the admin group is answered as a wrong
// one), and after a few refusals in a row the account is locked for a
// while, for the right password too.
TEST(PrinterAppLogins, TellNothingOfAPasswordAndLockAnAccountAfterRepeatedFailures) {
    if (!TestAccounts::Possible()) GTEST_SKIP() << "making test accounts needs root";
    TestAccounts accounts;
    ASSERT_TRUE(accounts.ready) << accounts.error;
    PrinterApp app;
    app.serverOptions = accounts.ServerOptions();
    app.serverOptions.insert(app.serverOptions.end(), {"login-delay-ms=20", "login-failures=3", "login-lockout=2"});
    ASSERT_EQ(app.Start(), "");
    const std::string page = "/logfile.txt";

    const WebAnswer wrong = WebGet(app.port(), page, accounts.user, "not-" + accounts.userPassword);
    const WebAnswer right = WebGet(app.port(), page, accounts.user, accounts.userPassword);
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(right.status, wrong.status) << "a right password of a user outside the admin group";
    EXPECT_EQ(right.body, wrong.body);

    // The same mistyped password again and again (a client retrying what it
    // was given) counts once: no lock.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(WebStatus(app.port(), page, accounts.admin, "typo"), 401);
    const int admitted = WebStatus(app.port(), page, accounts.admin, accounts.adminPassword);
    EXPECT_TRUE(admitted == 200 || admitted == 206) << admitted;  // the log answers a range request with 206

    for (int i = 0; i < 3; ++i) EXPECT_EQ(WebStatus(app.port(), page, accounts.admin, "guess" + std::to_string(i)), 401);
    EXPECT_EQ(WebStatus(app.port(), page, accounts.admin, accounts.adminPassword), 401) << "not locked";
    EXPECT_NE(app.Log().find("Logins of \"" + accounts.admin + "\" or from"), std::string::npos);
    // The lock ends by itself (tries during it do not lengthen it).
    EXPECT_TRUE(WaitUntil([&] {
        const int status = WebStatus(app.port(), page, accounts.admin, accounts.adminPassword);
        return status == 200 || status == 206;  // the log answers a range request with 206
    }));

    // What an attacker gets: many connections at once guessing one
    // account's password.
    constexpr int kConnections = 20, kGuessesEach = 5;
    const std::size_t checkedBefore = Count(app.Log(), "wrong name or password");
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> attackers;
    for (int c = 0; c < kConnections; ++c) {
        attackers.emplace_back([&, c] {
            for (int g = 0; g < kGuessesEach; ++g) {
                (void)WebStatus(app.port(), page, accounts.admin, "guess-" + std::to_string(c) + "-" + std::to_string(g));
            }
        });
    }
    for (std::thread& attacker : attackers) attacker.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::size_t checked = Count(app.Log(), "wrong name or password") - checkedBefore;
    std::printf("[ figure ] %d guesses over %d connections in %.2f s: %zu passwords checked, %.2f checks a second "
                "(delay 20 ms, lock after 3 for 2 s; by default 1 s doubling, lock after 5 for 300 s: at most 5 "
                "checks of an account in 331 s)\n",
                kConnections * kGuessesEach, kConnections, seconds, checked, static_cast<double>(checked) / seconds);
}

TEST(PrinterAppControlSocket, IsForRootAndTheAdminGroup) {
    if (!TestAccounts::Possible()) GTEST_SKIP() << "making test accounts needs root";
    TestAccounts accounts;
    ASSERT_TRUE(accounts.ready) << accounts.error;
    group* entry = ::getgrnam(accounts.group.c_str());
    ASSERT_NE(entry, nullptr);
    gid_t gid = entry->gr_gid;
    PrinterApp app;
    app.serverOptions = {"admin-group=" + accounts.group};
    ASSERT_EQ(app.Start(), "");
    struct stat info {};
    ASSERT_EQ(::stat(app.Path("snap/zxprinter.sock").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0660u);
    EXPECT_EQ(info.st_gid, gid);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(app.AddPrinter("xy"), "");

    // With no such group, the socket is root's alone and no login makes an
    // administrator.
    PrinterApp lone;
    lone.serverOptions = {"admin-group=zxnosuch" + std::to_string(::getpid())};
    ASSERT_EQ(lone.Start(), "");
    ASSERT_EQ(::stat(lone.Path("snap/zxprinter.sock").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(lone.AddPrinter("xy"), "");
    EXPECT_EQ(WebStatus(lone.port(), "/logfile.txt", accounts.admin, accounts.adminPassword), 401);
    EXPECT_NE(lone.Log().find("does not exist: administration only through the control socket"), std::string::npos);
}

// The server, and so zxfilter and zxrender (Ghostscript), keeps no
// supplementary group it was started with when it may drop them (root).
TEST(PrinterAppGroups, TheServerKeepsNoSupplementaryGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "setting this process's groups needs root";
    std::vector<gid_t> before(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    before.resize(static_cast<std::size_t>(std::max(::getgroups(static_cast<int>(before.size()), before.data()), 0)));
    // Started with two groups of the system's: "lp"'s and "shadow"'s ids
    // on Debian (any ids serve).
    const gid_t extra[] = {7, 42};
    ASSERT_EQ(::setgroups(2, extra), 0);
    PrinterApp app;
    const std::string started = app.Start();
    ASSERT_EQ(::setgroups(before.size(), before.data()), 0);
    ASSERT_EQ(started, "");
    std::ifstream status("/proc/" + std::to_string(app.ServerPid()) + "/status");
    std::string line, groups = "(no Groups line)";
    while (std::getline(status, line)) {
        if (line.rfind("Groups:", 0) == 0) groups = line;
    }
    std::string shown = groups.substr(0, groups.find_last_not_of(" \t") + 1);
    EXPECT_EQ(shown, "Groups:") << groups;
}

}  // namespace
