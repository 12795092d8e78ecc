// zxsocket run the way the scheduler runs it, without a printer: its
// listing, its arguments, the device URIs it takes, the retries and
// give-up when the printer cannot be reached, and the queue's message.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

#include "cups-reporter.h"
#include "device-uri.h"
#include "process-runner.h"
#include "unique-handle.h"

namespace {

// Tests that go through this path start the built program as a child process, so they judge its
// exit status and output; the URI and reporter tests call the classes directly.
std::string Backend() { return ZXSOCKET_PATH; }

// CUPS runs a backend without arguments to discover devices and reads one line each: class, URI,
// quoted make and model, quoted description. Comparing the whole output also catches a stray extra
// line.
TEST(BackendCommandTest, ListsItselfWithoutArguments) {
    RunResult run = RunProgram(Backend(), {});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "network zxsocket \"Unknown\" \"ZX printer over the network (PJL status)\"\n");
}

TEST(BackendCommandTest, WrongNumberOfArgumentsIsAFailure) {
    // CUPS passes five arguments, or six with a job file, so 1, 4 and 7 are all wrong. The first
    // list spells out its type because the element type cannot be deduced from bare braces.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"1"}, {"1", "user", "title", "1"}, {"1", "u", "t", "1", "", "f", "extra"}}) {
        RunResult run = RunProgram(Backend(), args);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("Usage: "), std::string::npos) << run.err;
    }
}

struct UriCase {
    const char* uri;
    const char* host;  // nullptr: refused
    // Not read when the host is nullptr, so refused rows just hold 0.
    int port;
};

// Accepted rows show port 9100 as the default, one trailing slash tolerated, IPv6 brackets
// stripped from the host, and the port limits 1 and 65535. Refused rows include the values just
// outside, 0 and 65536.
constexpr UriCase kUriCases[] = {
    {"zxsocket://printer", "printer", 9100},
    {"zxsocket://printer.example:9101", "printer.example", 9101},
    {"zxsocket://192.0.2.7:1/", "192.0.2.7", 1},
    {"zxsocket://[::1]:65535", "::1", 65535},
    {"zxsocket://[fe80::1]", "fe80::1", 9100},
    {"socket://printer", nullptr, 0},
    {"zxsocket://", nullptr, 0},
    {"zxsocket://:9100", nullptr, 0},
    {"zxsocket://printer:0", nullptr, 0},
    {"zxsocket://printer:65536", nullptr, 0},
    {"zxsocket://printer:91a0", nullptr, 0},
    {"zxsocket://printer:", nullptr, 0},
    {"zxsocket://printer/queue", nullptr, 0},
    {"zxsocket://user@printer", nullptr, 0},
    {"zxsocket://printer?timeout=1", nullptr, 0},
    {"zxsocket://[::1", nullptr, 0},
    {"zxsocket://[::1]x", nullptr, 0},
    {"zxsocket://[::g]", nullptr, 0},
};

TEST(BackendCommandTest, DeviceUris) {
    for (const UriCase& c : kUriCases) {
        SCOPED_TRACE(c.uri);
        // Fresh for each row, so a message left by an earlier refusal cannot satisfy the check for
        // a reason.
        std::string error;
        std::optional<zxsocket::DeviceUri> uri = zxsocket::ParseDeviceUri(c.uri, error);
        if (c.host == nullptr) {
            EXPECT_FALSE(uri);
            EXPECT_FALSE(error.empty());
            continue;
        }
        // Must be fatal: the lines below dereference the optional. A failure here also skips the
        // remaining rows.
        ASSERT_TRUE(uri) << error;
        EXPECT_EQ(uri->host, c.host);
        EXPECT_EQ(uri->port, c.port);
    }
}

TEST(BackendCommandTest, AUriItCannotUseStopsTheQueue) {
    TempDir dir;
    WriteFileBytes(dir / "job", "x");
    RunOptions options;
    options.env["DEVICE_URI"] = "zxsocket://printer/queue";
    RunResult run = RunProgram(Backend(), {"1", "user", "title", "1", "", dir / "job"}, options);
    // Status 4 is CUPS_BACKEND_STOP, which makes the scheduler stop the queue instead of retrying
    // a job that cannot succeed with this URI.
    EXPECT_EQ(run.status, 4);
    EXPECT_NE(run.err.find("ERROR: "), std::string::npos) << run.err;
}

// The queue's message: the backend's own account, except while the
// printer reports a condition that holds the job; that ends with the
// backend's account again.
TEST(BackendReporterTest, APrintersConditionStaysTheMessageUntilItEnds) {
    std::vector<std::string> lines;
    zxsocket::CupsReporter reporter([&](std::string_view line) { lines.emplace_back(line); });
    reporter.Progress("Sending the job to the printer");
    auto status = [](int code, const char* display, zxpjl::Condition condition, bool stops) {
        zxpjl::PrinterStatus status;
        status.code = code;
        status.display = display;
        status.meaning = {condition, stops};
        return status;
    };
    reporter.StatusChanged(status(41000, "TRAY 1 EMPTY", zxpjl::Condition::kMediaEmpty, true));
    reporter.Progress("Waiting for the printer to print the job");
    reporter.StatusChanged(status(10001, "READY", zxpjl::Condition::kReady, false));
    std::vector<std::string> messages;
    // The reporter writes other kinds of line too; only INFO and WARNING lines set the message a
    // user sees.
    for (const std::string& line : lines) {
        if (line.starts_with("INFO: ") || line.starts_with("WARNING: ")) messages.push_back(line);
    }
    // The second Progress falls while the tray is empty, so its INFO line is held back until READY
    // arrives and then follows the printer's own line.
    EXPECT_EQ(messages, (std::vector<std::string>{"INFO: Sending the job to the printer",
                                                  "WARNING: Printer: TRAY 1 EMPTY", "INFO: Printer: READY",
                                                  "INFO: Waiting for the printer to print the job"}));
    // The held-back progress still has to reach the log at debug level.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "DEBUG: zxsocket: Waiting for the printer to print the job"),
              lines.end());
}

TEST(BackendCommandTest, GivesUpAfterItsTimeWhenThePrinterCannotBeReached) {
    // A port that is bound but not listening refuses every connection.
    UniqueFd reserved(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The port stays zero, so bind picks a free one and getsockname then reads back which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(reserved.get(), reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::getsockname(reserved.get(), reinterpret_cast<sockaddr*>(&address), &size), 0);
    const std::string uri = "zxsocket://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    TempDir dir;
    WriteFileBytes(dir / "job", "job bytes");
    RunOptions options;
    options.env["DEVICE_URI"] = uri;
    options.env["ZXSOCKET_RETRY_SECONDS"] = "2";
    RunResult run = RunProgram(Backend(), {"7", "user", "title", "1", "", dir / "job"}, options);
    // Status 6 is CUPS_BACKEND_RETRY, which asks the scheduler to try the job again later.
    EXPECT_EQ(run.status, 6) << run.err;
    EXPECT_NE(run.err.find("STATE: +connecting-to-device\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("cannot be reached (Connection refused); trying again in 1 s\n"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("ERROR: The printer at 127.0.0.1:"), std::string::npos) << run.err;
    // The reason is cleared before the end.
    EXPECT_EQ(run.err.rfind("STATE: "), run.err.find("STATE: -connecting-to-device\n")) << run.err;

    // The unusable URI ends this run without any connection attempts, so the test need not sit
    // through a retry period to see the warning.
    options.env["ZXSOCKET_RETRY_SECONDS"] = "soon";
    options.env["DEVICE_URI"] = "zxsocket://printer/queue";
    run = RunProgram(Backend(), {"7", "user", "title", "1", "", dir / "job"}, options);
    EXPECT_NE(run.err.find("WARNING: ZXSOCKET_RETRY_SECONDS is not a number"), std::string::npos) << run.err;
}

}  // namespace
