// Who may do what on a zxprinter server: printing needs no login; the web
// forms, the log, printer settings and other users' jobs need a member of
// the admin group, checked with PAM against real accounts; the control
// socket is for root and that group.
#include <sys/stat.h>
#include <unistd.h>

#include <cups/cups.h>
#include <grp.h>

#include "cups-test-support.h"
#include "printer-app-fixture.h"
#include "test-accounts.h"
#include "test-documents.h"

namespace {

// The HTTP status of a GET of `path`, sent with "Basic" credentials when a
// user is given.
int WebStatus(int port, const std::string& path, const std::string& user, const std::string& password) {
    http_t* http = httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr);
    if (http == nullptr) return 0;
    httpClearFields(http);
    if (!user.empty()) {
        std::string plain = user + ":" + password;
        char encoded[512];
        httpEncode64_2(encoded, sizeof encoded, plain.data(), static_cast<int>(plain.size()));
        httpSetField(http, HTTP_FIELD_AUTHORIZATION, ("Basic " + std::string(encoded)).c_str());
    }
    http_status_t status = HTTP_STATUS_ERROR;
    if (httpGet(http, path.c_str()) == 0) {
        while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
        }
        httpFlush(http);
    }
    httpClose(http);
    return static_cast<int>(status);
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

std::string AsUser(const std::string& request, const std::string& name) {
    std::string text = request;
    text.replace(text.find("requesting-user-name erin"), 25, "requesting-user-name " + name);
    return text;
}

struct Login {
    const char* who;
    std::string user, password;
    const char* ipp;  // the IPP status expected for an administrative request
    int http;         // the HTTP status expected for an administrative page
};

// A server whose admin group is the test accounts' own, with one printer.
class PrinterAppAccess : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestAccounts::Possible()) GTEST_SKIP() << "making test accounts needs root";
        ASSERT_TRUE(accounts.ready) << accounts.error;
        app.serverOptions = accounts.ServerOptions();
        ASSERT_EQ(app.Start(), "");
        ASSERT_EQ(app.AddPrinter("xy"), "");
    }
    TestAccounts accounts;
    PrinterApp app;
};

TEST_F(PrinterAppAccess, AdministrationNeedsAMemberOfTheAdminGroup) {

    const Login logins[] = {
        {"nobody", "", "", "client-error-not-authenticated", 401},
        {"wrong password", accounts.admin, "not-" + accounts.adminPassword, "client-error-not-authenticated", 401},
        {"user outside the group", accounts.user, accounts.userPassword, "client-error-forbidden", 403},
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
    EXPECT_NE(log.find("\"" + accounts.user + "\" is not an administrator"), std::string::npos);
    EXPECT_EQ(log.find(accounts.adminPassword), std::string::npos);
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
        {"another user's job", "Get-Job-Attributes", jobId, "mallory", "", "", "client-error-not-authenticated"},
        {"another user's job names", "Get-Jobs", names, "mallory", "", "", "client-error-not-authenticated"},
        {"a non-administrator's login", "Get-Jobs", names, "mallory", accounts.user, accounts.userPassword,
         "client-error-forbidden"},
        {"job ids alone", "Get-Jobs", " STATUS successful-ok", "mallory", "", "", "successful-ok"},
        {"my jobs", "Get-Jobs", " ATTR boolean my-jobs true\n" + names, "mallory", "", "", "successful-ok"},
        {"the owner's job", "Get-Job-Attributes", jobId, "erin", "", "", "successful-ok"},
        {"an administrator", "Get-Jobs", names, "mallory", accounts.admin, accounts.adminPassword, "successful-ok"},
        {"cancelling another user's job", "Cancel-Job", jobId, "mallory", "", "", "client-error-not-authenticated"},
        {"cancelling as a non-administrator", "Cancel-Job", jobId, "mallory", accounts.user, accounts.userPassword,
         "client-error-forbidden"},
        {"the owner cancels", "Cancel-Job", jobId, "erin", "", "", "successful-ok"},
    };
    for (const Case& c : cases) {
        RunResult result = app.Ipptool(WithLogin(app.PrinterUri("xy"), c.user, c.password),
                                       AsUser(IppRequest(c.what, c.operation, c.body), c.requester));
        EXPECT_EQ(IppStatus(result), c.expected) << c.what;
    }
    EXPECT_EQ(app.JobStatus("xy", id).state, "canceled");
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
    EXPECT_EQ(WebStatus(lone.port(), "/logfile.txt", accounts.admin, accounts.adminPassword), 403);
    EXPECT_NE(lone.Log().find("does not exist: administration only through the control socket"), std::string::npos);
}

}  // namespace
