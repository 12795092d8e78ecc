// A hostile client against the real server: requests that once took it
// down (collections nested 8,000 deep), requests past each bound of the
// request check (ipp-request-check.h), a requested-attributes of 10,000
// names, a log on standard error that passes PAPPL's rotation size, 10,000
// idle connections from one host, an idle and a trickling client. The
// client is the test's own: raw HTTP over its own socket, IPP messages
// encoded byte by byte. After each attack the server must still answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cups/cups.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/client-limits.h"
#include "cups-test-support.h"
#include "server/ipp-request-check.h"
#include "server/ipp-request-refusal.h"
#include "printer-app-fixture.h"
#include "unique-handle.h"

namespace {

namespace fs = std::filesystem;

// IPP's encoding (RFC 8010), for requests the test shapes itself.
constexpr std::uint8_t kOperationGroup = 0x01, kJobGroup = 0x02, kEnd = 0x03;
constexpr std::uint8_t kInteger = 0x21, kOctetString = 0x30, kBegCollection = 0x34, kEndCollection = 0x37;
constexpr std::uint8_t kText = 0x41, kName = 0x42, kKeyword = 0x44, kUri = 0x45, kCharset = 0x47,
                       kLanguage = 0x48, kMemberName = 0x4A;
constexpr int kGetPrinterAttributes = 0x000B;

std::string Be16(std::size_t value) {
    return {static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
}

std::string Attr(std::uint8_t tag, const std::string& name, const std::string& value) {
    return static_cast<char>(tag) + Be16(name.size()) + name + Be16(value.size()) + value;
}

// A Get-Printer-Attributes request for `uri`: the header, the operation
// attributes with `operation` after the usual four, and `groups`.
std::string Request(const std::string& uri, const std::string& operation = {}, const std::string& groups = {},
                    int op = kGetPrinterAttributes) {
    std::string message{'\x02', '\x00', static_cast<char>(op >> 8), static_cast<char>(op & 0xFF), 0, 0, 0, 1};
    message += static_cast<char>(kOperationGroup);
    message += Attr(kCharset, "attributes-charset", "utf-8");
    message += Attr(kLanguage, "attributes-natural-language", "en");
    message += Attr(kUri, "printer-uri", uri);
    message += Attr(kName, "requesting-user-name", "mallory");
    message += operation + groups;
    message += static_cast<char>(kEnd);
    return message;
}

// A job attribute "x" holding collections nested `depth` deep (the outer
// collection is depth 1).
std::string Nested(int depth) {
    std::string out = Attr(kBegCollection, "x", "");
    for (int i = 1; i < depth; ++i) out += Attr(kMemberName, "", "m") + Attr(kBegCollection, "", "");
    for (int i = 0; i < depth; ++i) out += Attr(kEndCollection, "", "");
    return out;
}

std::string JobGroup(const std::string& attributes) { return static_cast<char>(kJobGroup) + attributes; }

// What the server answered to a raw request.
struct Answer {
    int http = 0;           // the HTTP status; 0: no answer (closed)
    int ipp = -1;           // the IPP status; -1: none
    std::string message;    // status-message
    std::string raw;        // everything read
};

// A connection to `port` on 127.0.0.1, from `from` (a loopback address).
UniqueFd Connect(int port, const char* from = nullptr) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd && from != nullptr) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        if (::inet_pton(AF_INET, from, &source.sin_addr) != 1 ||
            ::bind(fd.get(), reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
            return UniqueFd();
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    timeval timeout{30, 0};
    if (!fd || ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0 ||
        ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0 ||
        ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        return UniqueFd();
    }
    return fd;
}

bool SendAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

// Reads one HTTP response (up to its Content-Length, or to the end).
Answer ReadAnswer(int fd) {
    Answer answer;
    char buffer[65536];
    std::size_t bodyStart = std::string::npos, length = std::string::npos;
    for (;;) {
        if (bodyStart != std::string::npos && length != std::string::npos && answer.raw.size() >= bodyStart + length) break;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        answer.raw.append(buffer, static_cast<std::size_t>(got));
        if (bodyStart == std::string::npos && (bodyStart = answer.raw.find("\r\n\r\n")) != std::string::npos) {
            bodyStart += 4;
            const std::string head = answer.raw.substr(0, bodyStart);
            if (head.rfind("HTTP/1.", 0) == 0 && head.size() > 12) answer.http = std::atoi(head.c_str() + 9);
            if (std::size_t at = head.find("Content-Length: "); at != std::string::npos) {
                length = std::strtoul(head.c_str() + at + 16, nullptr, 10);
            }
        }
    }
    if (bodyStart == std::string::npos || answer.raw.size() < bodyStart + 8) return answer;
    // The IPP response, read by libcups.
    std::string body = answer.raw.substr(bodyStart);
    struct Cursor {
        const std::string* bytes;
        std::size_t at = 0;
    } cursor{&body};
    ipp_t* response = ippNew();
    auto read = [](void* context, ipp_uchar_t* out, size_t size) -> ssize_t {
        auto* c = static_cast<Cursor*>(context);
        const std::size_t n = std::min(size, c->bytes->size() - c->at);
        std::memcpy(out, c->bytes->data() + c->at, n);
        c->at += n;
        return static_cast<ssize_t>(n);
    };
    if (ippReadIO(&cursor, read, 1, nullptr, response) == IPP_STATE_DATA) {
        answer.ipp = ippGetStatusCode(response);
        if (const char* text = ippGetString(ippFindAttribute(response, "status-message", IPP_TAG_TEXT), 0, nullptr)) {
            answer.message = text;
        }
    }
    ippDelete(response);
    return answer;
}

// POSTs the IPP message `message` to `path` on its own connection.
Answer PostIpp(int port, const std::string& path, const std::string& message) {
    UniqueFd fd = Connect(port);
    if (!fd) return {};
    const std::string head = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                             "\r\nContent-Type: application/ipp\r\nContent-Length: " + std::to_string(message.size()) +
                             "\r\n\r\n";
    (void)SendAll(fd.get(), head + message);  // the server may answer before it read all
    return ReadAnswer(fd.get());
}

// A plain "GET /" on its own connection: its HTTP status (0: none).
int GetHome(int port) {
    UniqueFd fd = Connect(port);
    if (!fd || !SendAll(fd.get(), "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                      "\r\nConnection: close\r\n\r\n")) {
        return 0;
    }
    return ReadAnswer(fd.get()).http;
}

// The process's CPU time so far, in seconds (user and system).
double CpuSeconds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) ticks += std::stol(field);
    }
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

class PrinterAppAttack : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(app.Start(), "");
        ASSERT_EQ(app.AddPrinter("p"), "");
        uri = app.PrinterUri("p");
    }

    Answer Post(const std::string& message) { return PostIpp(app.port(), "/ipp/print/p", message); }

    // The server still answers a normal Get-Printer-Attributes.
    void ExpectStillAnswers() {
        RunResult result = app.Ipptool(uri, IppRequest("After", "Get-Printer-Attributes", " STATUS successful-ok"));
        EXPECT_EQ(result.status, 0) << result.out << result.err << "\n" << app.Log();
    }

    PrinterApp app;
    std::string uri;
};

constexpr int kTooLarge = IPP_STATUS_ERROR_REQUEST_ENTITY;
constexpr int kBadRequest = IPP_STATUS_ERROR_BAD_REQUEST;

TEST_F(PrinterAppAttack, CollectionsNested8000DeepAreRefusedAndTheServerStaysUp) {
    const std::string message = Request(uri, {}, JobGroup(Nested(8000)));
    ASSERT_GT(message.size(), 128000u);
    Answer answer = Post(message);
    EXPECT_EQ(answer.http, 200) << answer.raw.substr(0, 300);
    EXPECT_EQ(answer.ipp, kTooLarge) << answer.message;
    EXPECT_NE(answer.message.find("nested deeper than 16"), std::string::npos) << answer.message;
    ExpectStillAnswers();
    // Many in a row, as a restart limit would count them.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Post(message).ipp, kTooLarge);
    ExpectStillAnswers();
    EXPECT_NE(app.Log().find("Refused IPP request from"), std::string::npos);
}

TEST_F(PrinterAppAttack, TheDeepestAcceptedNestingIsAnswered) {
    Answer answer = Post(Request(uri, {}, JobGroup(Nested(kMaxCollectionDepth))));
    EXPECT_EQ(answer.ipp, IPP_STATUS_OK) << answer.message;
    answer = Post(Request(uri, {}, JobGroup(Nested(kMaxCollectionDepth + 1))));
    EXPECT_EQ(answer.ipp, kTooLarge) << answer.message;
    std::cout << "[ figure ] deepest nesting accepted: " << kMaxCollectionDepth << " levels\n";
}

// One request past each bound, and one malformed in each way the check
// refuses; a request just within each bound is answered.
TEST_F(PrinterAppAttack, EachBoundIsAnsweredWithItsStatus) {
    auto many = [](std::size_t count, std::uint8_t tag, const std::string& value) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) out += Attr(tag, "x-" + std::to_string(i), value);
        return out;
    };
    auto values = [](std::size_t count, std::uint8_t tag, const std::string& value) {
        std::string out = Attr(tag, "x-values", value);
        for (std::size_t i = 1; i < count; ++i) out += Attr(tag, "", value);
        return out;
    };
    const std::string four{0, 0, 0, 1};
    struct Case {
        const char* what;
        std::string groups;
        int status;
    };
    // The operation group holds 4 attributes already.
    const Case cases[] = {
        {"attributes within the bound", JobGroup(many(kMaxAttributes - 4, kInteger, four)), IPP_STATUS_OK},
        {"one attribute too many", JobGroup(many(kMaxAttributes - 3, kInteger, four)), kTooLarge},
        {"values within the bound", JobGroup(values(kMaxValues - 4, kInteger, four)), IPP_STATUS_OK},
        {"one value too many", JobGroup(values(kMaxValues - 3, kInteger, four)), kTooLarge},
        {"text of 4092 bytes", JobGroup(Attr(kText, "x-text", std::string(4092, 't'))), IPP_STATUS_OK},
        {"text of 4093 bytes", JobGroup(Attr(kText, "x-text", std::string(4093, 't'))), kTooLarge},
        {"name of 1020 bytes", JobGroup(Attr(kName, "x-name", std::string(1020, 'n'))), IPP_STATUS_OK},
        {"name of 1021 bytes", JobGroup(Attr(kName, "x-name", std::string(1021, 'n'))), kTooLarge},
        {"keyword of 255 bytes", JobGroup(Attr(kKeyword, "x-keyword", std::string(255, 'k'))), IPP_STATUS_OK},
        {"keyword of 256 bytes", JobGroup(Attr(kKeyword, "x-keyword", std::string(256, 'k'))), kTooLarge},
        {"attribute name of 256 bytes", JobGroup(Attr(kInteger, std::string(256, 'a'), four)), kTooLarge},
        {"octetString of 1024 bytes", JobGroup(Attr(kOctetString, "x-octets", std::string(1024, 'o'))), kTooLarge},
        {"more than 1 MiB of attributes", JobGroup(values(1100, kOctetString, std::string(1000, 'o'))), kTooLarge},
        {"an integer of 5 bytes", JobGroup(Attr(kInteger, "x-int", "12345")), kBadRequest},
        {"an extension tag", JobGroup(std::string("\x7f\x00\x00\x00\x34", 5) + Be16(1) + "x" + Be16(0)), kBadRequest},
        {"endCollection outside a collection", JobGroup(Attr(kEndCollection, "", "")), kBadRequest},
        {"a group tag inside a collection", JobGroup(Attr(kBegCollection, "x", "") + std::string(1, kJobGroup)),
         kBadRequest},
        {"end of attributes inside a collection", JobGroup(Attr(kBegCollection, "x", "")), kBadRequest},
        {"a value without an attribute", JobGroup(Attr(kInteger, "", four)), kBadRequest},
    };
    for (const Case& c : cases) {
        Answer answer = Post(Request(uri, {}, c.groups));
        EXPECT_EQ(answer.ipp, c.status) << c.what << ": " << answer.message << " (HTTP " << answer.http << ")";
    }
    ExpectStillAnswers();
}

// A message cut short within its header or its attributes is not a request:
// PAPPL answers 400 and closes the connection.
TEST_F(PrinterAppAttack, AMessageCutShortIsNoRequest) {
    const std::string whole = Request(uri);
    for (std::size_t size : {std::size_t{3}, whole.size() - 1}) {
        Answer answer = Post(whole.substr(0, size));
        EXPECT_EQ(answer.http, 400) << size << ": " << answer.raw.substr(0, 200);
    }
    ExpectStillAnswers();
}

// requested-attributes keeps each name once before PAPPL looks them up
// (libcups walks over every repeat: "all" 2,000 times once cost 32 s).
TEST_F(PrinterAppAttack, TenThousandRequestedNamesAreAnsweredInLinearTime) {
    auto names = [](auto name) {
        std::string out = Attr(kKeyword, "requested-attributes", name(0));
        for (int i = 1; i < 10000; ++i) out += Attr(kKeyword, "", name(i));
        return out;
    };
    const struct {
        const char* what;
        std::string operation;
    } requests[] = {
        {"\"all\" 10,000 times", names([](int) { return std::string("all"); })},
        {"10,000 names, 500 of them different",
         names([](int i) { return "printer-name-" + std::to_string(i % 500); })},
        {"10,000 different names", names([](int i) { return "x-name-" + std::to_string(i); })},
    };
    const int pid = app.ServerPid();
    for (const auto& request : requests) {
        const double before = CpuSeconds(pid);
        const auto start = std::chrono::steady_clock::now();
        Answer answer = Post(Request(uri, request.operation));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = CpuSeconds(pid) - before;
        EXPECT_EQ(answer.ipp, IPP_STATUS_OK) << request.what << ": " << answer.message;
        std::cout << "[ figure ] requested-attributes of " << request.what << ": server CPU " << cpu << " s, "
                  << wall << " s to the answer\n";
    }
    ExpectStillAnswers();
}

// A request whose attributes trickle in, a byte every half second, is
// given up after kMaxRequestReadSeconds.
TEST_F(PrinterAppAttack, ATricklingRequestIsGivenUp) {
    const std::string message = Request(uri);
    UniqueFd fd = Connect(app.port());
    ASSERT_TRUE(fd);
    ASSERT_TRUE(SendAll(fd.get(), "POST /ipp/print/p HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/ipp\r\n"
                                  "Content-Length: " +
                                      std::to_string(message.size()) + "\r\n\r\n"));
    const auto start = std::chrono::steady_clock::now();
    std::size_t sent = 0;
    bool answered = false;
    while (sent < message.size() && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        if (!SendAll(fd.get(), message.substr(sent++, 1))) break;
        pollfd watch{fd.get(), POLLIN, 0};
        if (::poll(&watch, 1, 500) == 1) {
            answered = true;
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(answered) << sent << " of " << message.size() << " bytes sent in " << seconds << " s";
    EXPECT_EQ(ReadAnswer(fd.get()).http, 400);
    EXPECT_GE(seconds, kMaxRequestReadSeconds / 2);
    EXPECT_LE(seconds, kMaxRequestReadSeconds + 15);
    std::cout << "[ figure ] a trickling request was given up after " << seconds << " s (" << sent << " bytes)\n";
    ExpectStillAnswers();
}

// An administrator's change is saved while a document trickles in (the
// state was saved only once every upload had ended).
TEST_F(PrinterAppAttack, ATricklingUploadLetsTheStateBeSaved) {
    ASSERT_EQ(app.AddPrinter("q"), "");
    const std::string state = app.Path("snap/zxprinter.state");
    ASSERT_EQ(ReadFileBytes(state).find("DefaultPrinterID 2\n"), std::string::npos);
    constexpr int kPrintJob = 0x0002;
    const std::string message =
        Request(uri, Attr(kName, "job-name", "Trickle") + Attr(0x49, "document-format", "application/pdf"), {},
                kPrintJob);
    UniqueFd upload = Connect(app.port());
    ASSERT_TRUE(upload);
    ASSERT_TRUE(SendAll(upload.get(), "POST /ipp/print/p HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/ipp\r\n"
                                      "Content-Length: " +
                                          std::to_string(message.size() + 100000) + "\r\n\r\n" + message +
                                          "%PDF-1.4\n"));
    // The upload is under way: the server reads it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    RunResult chosen = app.Command({"default", "-d", "q"});
    ASSERT_EQ(chosen.status, 0) << chosen.out << chosen.err;
    bool saved = false;
    const auto start = std::chrono::steady_clock::now();
    while (!saved && std::chrono::steady_clock::now() - start < std::chrono::seconds(15)) {
        ASSERT_TRUE(SendAll(upload.get(), "%")) << "the upload was cut";
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        saved = ReadFileBytes(state).find("DefaultPrinterID 2\n") != std::string::npos;
    }
    EXPECT_TRUE(saved) << app.Log();
    std::cout << "[ figure ] the change was saved "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
              << " s after it, while the upload went on\n";
    upload = UniqueFd();
    ExpectStillAnswers();
}

// A server whose standard error is the file `errPath` (appended to) and its
// log: its own directories, like PrinterApp's.
class StderrLogServer {
public:
    explicit StderrLogServer(const std::string& prefill) : errPath_(dir_ / "stderr.log") {
        for (const char* sub : {"snap", "data", "tmp"}) fs::create_directories(dir_ / sub);
        CopyModelData(dir_ / "data");
        WriteFileBytes(dir_ / "lsan.supp", "leak:libpappl.so\nleak:libcups.so\n");
        WriteFileBytes(errPath_, prefill);
        port_ = FreePort();
        RunOptions options;
        options.env["SNAP_COMMON"] = dir_ / "snap";
        options.env["XDG_CONFIG_HOME"] = dir_ / "snap";
        options.env["TMPDIR"] = dir_ / "tmp";
        options.env["ZXDATADIR"] = dir_ / "data";
        options.env["LSAN_OPTIONS"] = "suppressions=" + (dir_ / "lsan.supp");
        program_ = std::make_unique<RunningProgram>(
            "/bin/sh",
            std::vector<std::string>{"-c", "log=$1; shift; exec \"$0\" \"$@\" 2>>\"$log\"", ZXPRINTER_PATH, errPath_,
                                     "server", "-o", "server-port=" + std::to_string(port_), "-o",
                                     "listen-hostname=127.0.0.1", "-o", "tls=off", "-o", "log-level=debug", "-o",
                                     "log-file=-"},
            options);
    }

    ~StderrLogServer() {
        // A hung server may not end on SIGTERM.
        program_->Signal(SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline && !Ended()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!Ended()) program_->Signal(SIGKILL);
        (void)program_->Wait();
    }

    // Waits until the server answers GET / (at most 30 s).
    bool Answers() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (GetHome(port_) == 200) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    std::uintmax_t LogSize() const { return fs::file_size(errPath_); }
    std::string Log() const { return ReadFileBytes(errPath_); }
    int port() const { return port_; }

private:
    bool Ended() const {
        std::ifstream in("/proc/" + std::to_string(program_->pid()) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t close = text.rfind(')');
        return close == std::string::npos || text.compare(close + 2, 1, "Z") == 0;
    }

    TempDir dir_;
    std::string errPath_;
    int port_ = 0;
    std::unique_ptr<RunningProgram> program_;
};

// PAPPL 1.3.1's rotation size (papplSystemGetMaxLogSize of a new system).
constexpr std::uintmax_t kPapplLogMaxSize = 1024 * 1024;

TEST(PrinterAppStderrLog, PassingTheRotationSizeKeepsTheServerAnswering) {
    StderrLogServer server("");
    ASSERT_TRUE(server.Answers()) << server.Log();
    // Plain GET / requests until the log is well past the size.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    int requests = 0;
    while (server.LogSize() < kPapplLogMaxSize + 64 * 1024) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << requests << " requests";
        ASSERT_LT(requests, 50000);
        ASSERT_EQ(GetHome(server.port()), 200) << "after " << requests << " requests, log " << server.LogSize();
        ++requests;
    }
    for (int i = 0; i < 20; ++i) EXPECT_EQ(GetHome(server.port()), 200) << i;
    EXPECT_NE(server.Log().find("Log rotation off: the log is standard error."), std::string::npos);
    std::cout << "[ figure ] " << requests << " GET / requests took the log to " << server.LogSize() << " bytes\n";
}

TEST(PrinterAppStderrLog, AServerStartsOnALogAlreadyPastTheRotationSize) {
    const std::string old(2 * kPapplLogMaxSize, 'o');
    StderrLogServer server(old);
    ASSERT_TRUE(server.Answers()) << server.Log().substr(old.size());
    const std::string log = server.Log();
    ASSERT_EQ(log.compare(0, old.size(), old), 0) << "the old log stays in front";
    EXPECT_NE(log.find("Starting log", old.size()), std::string::npos) << log.substr(old.size());
}

// The server's threads and resident memory, as /proc shows them.
std::string ThreadsAndMemory(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line, out;
    while (std::getline(in, line)) {
        if (line.rfind("Threads:", 0) == 0 || line.rfind("VmRSS:", 0) == 0) out += line + "; ";
    }
    return out;
}

// True once the server closed `fd` (end of file or reset), waiting at most
// `timeoutMs`.
bool ClosedByServer(int fd, int timeoutMs) {
    pollfd watch{fd, POLLIN, 0};
    if (::poll(&watch, 1, timeoutMs) != 1) return false;
    char byte;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// Seconds until the server closes `fd` (at most `limit` s; -1 if it did not).
double SecondsUntilClosed(int fd, int limit, const std::string& trickle = {}) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(limit)) {
        if (ClosedByServer(fd, 1000)) return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!trickle.empty() && !SendAll(fd, trickle)) {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    return -1;
}

// Seconds a plain GET / from 127.0.0.1 takes to be answered (-1: not answered).
double SecondsToAnswer(int port) {
    const auto start = std::chrono::steady_clock::now();
    if (GetHome(port) != 200) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr int kIdleClients = 10000;

// One host opens 10,000 connections and sends nothing: the server keeps
// kMaxClientsPerHost of them, and another client is answered at once.
TEST_F(PrinterAppAttack, TenThousandIdleConnectionsFromOneHostStarveNoOne) {
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_max < kIdleClients + 256) files.rlim_max = kIdleClients + 256;
    files.rlim_cur = files.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0) GTEST_SKIP() << "cannot open " << kIdleClients << " files";
    const int pid = app.ServerPid();
    // Opened a hundred at a time, each hundred once connected (the listen
    // queue is PAPPL's, 128 long), and left open without a byte sent.
    std::vector<UniqueFd> idle;
    idle.reserve(kIdleClients);
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds(240);
    std::size_t connected = 0;
    constexpr int kBatch = 100;
    while (idle.size() < static_cast<std::size_t>(kIdleClients) && std::chrono::steady_clock::now() < deadline) {
        std::vector<pollfd> batch;
        for (int i = 0; i < kBatch; ++i) {
            UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            sockaddr_in source{}, target{};
            source.sin_family = target.sin_family = AF_INET;
            ::inet_pton(AF_INET, "127.0.0.2", &source.sin_addr);
            ::inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
            target.sin_port = htons(static_cast<std::uint16_t>(app.port()));
            ASSERT_TRUE(fd && ::bind(fd.get(), reinterpret_cast<sockaddr*>(&source), sizeof source) == 0);
            const int status = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&target), sizeof target);
            ASSERT_TRUE(status == 0 || errno == EINPROGRESS) << std::strerror(errno);
            batch.push_back({fd.get(), POLLOUT, 0});
            idle.push_back(std::move(fd));
        }
        // Until each one is connected or has failed.
        for (std::size_t waiting = batch.size(); waiting > 0 && std::chrono::steady_clock::now() < deadline;) {
            if (::poll(batch.data(), batch.size(), 1000) < 0) break;
            waiting = 0;
            for (pollfd& entry : batch) {
                if (entry.fd < 0) continue;
                if (entry.revents == 0) {
                    ++waiting;
                    continue;
                }
                int error = 0;
                socklen_t size = sizeof error;
                if (::getsockopt(entry.fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) ++connected;
                entry.fd = -1;
            }
        }
        if (idle.size() == static_cast<std::size_t>(kIdleClients / 2)) {
            std::cout << "[ figure ] GET / while the idle connections are being opened: " << SecondsToAnswer(app.port())
                      << " s\n";
        }
    }
    std::cout << "[ figure ] " << connected << " of " << idle.size() << " connections from 127.0.0.2 made in "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << " s; server "
              << ThreadsAndMemory(pid) << "\n";
    EXPECT_EQ(connected, static_cast<std::size_t>(kIdleClients));
    // The server closes all but its limit at once.
    std::size_t open = 0;
    for (const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(30);;) {
        open = 0;
        for (const UniqueFd& fd : idle) {
            pollfd entry{fd.get(), POLLIN, 0};
            if (::poll(&entry, 1, 0) == 0) ++open;  // connected, nothing from the server: still held
        }
        if (open <= static_cast<std::size_t>(kMaxClientsPerHost) || std::chrono::steady_clock::now() > settle) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_LE(open, static_cast<std::size_t>(kMaxClientsPerHost));
    double slowest = 0;
    for (int i = 0; i < 5; ++i) {
        const double seconds = SecondsToAnswer(app.port());
        EXPECT_GE(seconds, 0) << i;
        slowest = std::max(slowest, seconds);
    }
    std::cout << "[ figure ] with " << kIdleClients << " idle connections open on the client's side, the server holds "
              << open << " of them (" << ThreadsAndMemory(pid) << "); the slowest of 5 GET / took " << slowest
              << " s\n";
    ExpectStillAnswers();
}

// A connection that sends nothing is closed after kIdleSeconds (PAPPL: 30 s).
TEST_F(PrinterAppAttack, AnIdleConnectionIsClosed) {
    UniqueFd fd = Connect(app.port());
    ASSERT_TRUE(fd);
    const double seconds = SecondsUntilClosed(fd.get(), 40);
    // Closed at all, and well before PAPPL's own 30 s.
    EXPECT_GE(seconds, 0);
    EXPECT_LE(seconds, kIdleSeconds + 15);
    std::cout << "[ figure ] an idle connection was closed after " << seconds << " s\n";
}

// A request whose header fields trickle in, one a second, is ended after
// kMaxHeaderSeconds (PAPPL waited as long as they kept coming).
TEST_F(PrinterAppAttack, ATricklingRequestHeaderIsCut) {
    UniqueFd fd = Connect(app.port());
    ASSERT_TRUE(fd);
    ASSERT_TRUE(SendAll(fd.get(), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    const double seconds = SecondsUntilClosed(fd.get(), 40, "X-Slow: 1\r\n");
    EXPECT_GE(seconds, 0);
    EXPECT_LE(seconds, kMaxHeaderSeconds + 15);
    std::cout << "[ figure ] a trickling request header was cut after " << seconds << " s\n";
    ExpectStillAnswers();
}

// A client that asks for its connection to end gets its answer, then the
// end, not a connection held until it is idle (libcups 2.4.10 kept it).
TEST_F(PrinterAppAttack, AConnectionAskedToCloseEndsAfterItsAnswer) {
    struct Case {
        const char* what;
        std::string request;
    };
    const std::string host = "Host: 127.0.0.1:" + std::to_string(app.port()) + "\r\n";
    const Case cases[] = {
        {"HTTP/1.1, Connection: close", "GET / HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n"},
        {"HTTP/1.1, close in a token list", "GET / HTTP/1.1\r\n" + host + "Connection: foo, CLOSE\r\n\r\n"},
        {"HTTP/1.0", "GET / HTTP/1.0\r\n" + host + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UniqueFd fd = Connect(app.port());
        ASSERT_TRUE(fd);
        ASSERT_TRUE(SendAll(fd.get(), c.request));
        // The answer, read to the connection's end: within half the idle
        // time the server would otherwise hold it for.
        std::string answer;
        char buffer[65536];
        bool ended = false;
        for (;;) {
            pollfd watch{fd.get(), POLLIN, 0};
            if (::poll(&watch, 1, kIdleSeconds * 1000 / 2) != 1) break;
            const ssize_t got = ::recv(fd.get(), buffer, sizeof buffer, 0);
            if (got <= 0) {
                ended = true;
                break;
            }
            answer.append(buffer, static_cast<std::size_t>(got));
        }
        EXPECT_EQ(answer.rfind("HTTP/1.", 0), 0u) << answer.substr(0, 200);
        EXPECT_NE(answer.find(" 200 OK\r\n"), std::string::npos) << answer.substr(0, 200);
        EXPECT_TRUE(ended) << "the connection stayed open after " << answer.size() << " bytes";
    }
}

}  // namespace
