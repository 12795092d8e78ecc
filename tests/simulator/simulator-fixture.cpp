/*
 * Runs the simulator as a child process and talks to it over loopback TCP: a new connection for
 * each control command, and a lasting print connection whose incoming bytes are cut into replies
 * at form feeds. A test makes a job through the filter, starts the simulator, sends the job and
 * compares replies, status, log and kept files with what the helpers at the end build. Sending
 * runs on its own thread and shares the socket and atomics with the reading side, so replies can
 * be read while the printer holds a send.
 */
#include "simulator-fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cups-test-support.h"
#include "raster-decode.h"

namespace {

std::string SimulatorPath() { return ZXPRINTER_SIM_PATH; }

// A socket connected to 127.0.0.1:`port`, or none with `error` set.
UniqueFd Connect(uint16_t port, int sendBuffer, int& error) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (sendBuffer > 0) ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Saved before `fd` is destroyed, since closing it could overwrite errno.
        error = errno;
        return UniqueFd();
    }
    return fd;
}

// The client's send buffer: small, so that a stalled printer holds it soon.
constexpr int kClientSendBuffer = 64 * 1024;

}  // namespace

Simulator::Simulator(const std::string& dir, const std::vector<std::string>& args)
    : logPath_(dir + "/simulator.log") {
    const std::string readyPath = dir + "/ready";
    // Port 0 lets the system pick free ports, so simulators running side by side do not collide;
    // the ready file tells which ones it picked.
    std::vector<std::string> all = {"--listen", "127.0.0.1:0", "--control", "127.0.0.1:0",
                                    "--ready-file", readyPath, "--log", logPath_};
    all.insert(all.end(), args.begin(), args.end());
    program_ = std::make_unique<RunningProgram>(SimulatorPath(), all);
    if (!WaitForFile(readyPath)) return;
    std::ifstream ready(readyPath);
    unsigned print = 0, control = 0;
    // Print port first, then control port. A number that cannot be read leaves 0, which makes
    // ready() false.
    ready >> print >> control;
    printPort_ = static_cast<uint16_t>(print);
    controlPort_ = static_cast<uint16_t>(control);
}

Simulator::~Simulator() {
    // Quit() and EndWith() set this, so a program whose end the test has already waited for is not
    // waited for twice.
    if (ended_) return;
    // A sanitizer's report makes the status other than 0.
    RunResult end = Quit();
    EXPECT_EQ(end.status, 0) << "zxprinter-sim: " << end.err;
}

std::string Simulator::Control(const std::string& command) const {
    int error = 0;
    UniqueFd fd = Connect(controlPort_, 0, error);
    if (!fd) return "";
    const std::string line = command + "\n";
    if (::send(fd.get(), line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return "";
    ::fcntl(fd.get(), F_SETFL, O_NONBLOCK);
    std::string reply;
    bool ended = false;
    WaitUntil([&] {
        char buffer[512];
        ssize_t got = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (got > 0) reply.append(buffer, static_cast<std::size_t>(got));
        // 0 means the simulator closed the connection. EAGAIN and EINTR only mean nothing came
        // this time, so polling goes on.
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) ended = true;
        return ended || reply.find('\n') != std::string::npos;
    });
    // Without a newline find() gives npos, and substr() then returns whatever arrived before the
    // end.
    return reply.substr(0, reply.find('\n'));
}

std::string Simulator::Status(const std::string& field) const {
    const std::string line = Control("status");
    // The leading space keeps a field from matching the tail of a longer name. In `OK code=10001
    // display="READY" jobs=2`, "jobs" gives `2`.
    const std::string key = " " + field + "=";
    std::size_t at = line.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    // A quoted value may contain spaces, so it runs to its closing quote. Both quotes stay in the
    // result: a caller compares with `"READY"`, quotes included.
    if (at < line.size() && line[at] == '"') return line.substr(at, line.find('"', at + 1) + 1 - at);
    // For the last field find() gives npos; npos - at still exceeds what is left, so substr()
    // takes the rest of the line.
    return line.substr(at, line.find(' ', at) - at);
}

bool Simulator::WaitForStatus(const std::string& field, const std::string& value) const {
    return WaitUntil([&] { return Status(field) == value; });
}

std::string Simulator::Log() const {
    // Opened anew on each call, so WaitForLog() sees what was appended since its last look.
    std::ifstream in(logPath_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Simulator::WaitForLog(const std::string& text) const {
    return WaitUntil([&] { return Log().find(text) != std::string::npos; });
}

RunResult Simulator::Quit() {
    ended_ = true;
    (void)Control("quit");
    return program_->Wait();
}

RunResult Simulator::EndWith(int signal) {
    ended_ = true;
    program_->Signal(signal);
    return program_->Wait();
}

PrinterClient::PrinterClient(uint16_t port) {
    fd_ = Connect(port, kClientSendBuffer, connectError_);
}

PrinterClient::~PrinterClient() {
    // Shut down but not yet closed: the sender may still be using the descriptor, which has to
    // stay valid until the join.
    if (fd_) ::shutdown(fd_.get(), SHUT_RDWR);  // ends a send the printer holds
    if (sender_.joinable()) sender_.join();
}

void PrinterClient::SendInBackground(std::string bytes) {
    // An earlier send must end before the flags are cleared, because its thread writes them too.
    if (sender_.joinable()) sender_.join();
    sendDone_ = false;
    sendFailed_ = false;
    sent_ = 0;
    // The thread owns its bytes, so the caller's string may go away, but it uses this object,
    // which therefore has to join it before it dies.
    sender_ = std::thread([this, bytes = std::move(bytes)] {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // In pieces, so that bytesSent() tells how far the printer let it come.
            const std::size_t piece = std::min<std::size_t>(bytes.size() - done, 16 * 1024);
            // send() may take less than the piece, so `done` moves by what it took. 40000 bytes
            // taken whole go as 16384, 16384 and 7232. They count once the kernel has them, not
            // when the printer reads them.
            ssize_t sent = ::send(fd_.get(), bytes.data() + done, piece, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) {
                if (sent < 0 && errno == ECONNRESET) reset_ = true;
                sendFailed_ = true;
                break;
            }
            done += static_cast<std::size_t>(sent);
            sent_ = done;
        }
        // Set after a failure as well; FinishSending() tells the two apart.
        sendDone_ = true;
    });
}

bool PrinterClient::FinishSending() {
    if (sender_.joinable()) sender_.join();
    return !sendFailed_.load();
}

bool PrinterClient::Send(const std::string& bytes) {
    SendInBackground(bytes);
    return FinishSending();
}

void PrinterClient::ShutdownWrite() { ::shutdown(fd_.get(), SHUT_WR); }

void PrinterClient::Abort() {
    ::shutdown(fd_.get(), SHUT_WR);  // the held send fails
    // Joined before the descriptor is closed, or the thread could send on a number that already
    // belongs to another file.
    if (sender_.joinable()) sender_.join();
    // Lingering on with a time of 0 makes the close drop unsent data and reset the connection.
    linger abrupt{1, 0};
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
    fd_.reset();
    ended_ = true;
}

// True means the connection is still open, not that bytes came.
bool PrinterClient::ReadAvailable() {
    if (ended_) return false;
    char buffer[65536];
    ssize_t got = ::recv(fd_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
        received_.append(buffer, static_cast<std::size_t>(got));
        return true;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
    if (got < 0 && errno == ECONNRESET) reset_ = true;
    ended_ = true;
    return false;
}

std::string PrinterClient::NextReply() {
    // The end of the connection stops the wait, but replies already buffered are still handed out
    // one by one. From "A\fB\fC" the calls give "A\f", then "B\f", then ""; the "C" stays for
    // ReadToEnd().
    WaitUntil([&] { return !ReadAvailable() || received_.find('\f') != std::string::npos; });
    std::size_t end = received_.find('\f');
    if (end == std::string::npos) return "";
    std::string reply = received_.substr(0, end + 1);
    received_.erase(0, end + 1);
    return reply;
}

bool PrinterClient::HasReceived() {
    (void)ReadAvailable();
    return !received_.empty();
}

std::string PrinterClient::NextReplies(int count) {
    std::string all;
    for (int i = 0; i < count; ++i) all += NextReply();
    return all;
}

bool PrinterClient::WaitForEnd() {
    return WaitUntil([&] { return !ReadAvailable(); });
}

std::string PrinterClient::ReadToEnd() {
    WaitForEnd();
    return std::exchange(received_, std::string());
}

void SimulatorTest::SetUp() {
    FilterTest::SetUp();
    outDir = dir / "out";
    std::filesystem::create_directories(outDir);
}

std::string SimulatorTest::MakeJob(const std::vector<Page>& pages, const std::string& settings,
                                   const std::string& title) {
    // The paper is set from the first page alone, so `pages` must not be empty and all its pages
    // need that size.
    WritePaperInfo(pages.front().width, pages.front().height);
    WriteRc(settings);
    std::string input;
    for (const Page& page : pages) input += page.Ppm();
    RunOptions options;
    if (!title.empty()) options.env["TITLE"] = title;
    RunResult result = Run(input, options);
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

std::string SimulatorTest::MakeNoiseJob(int count, int size, const std::string& title) {
    std::vector<Page> pages;
    for (int i = 0; i < count; ++i) pages.push_back(Page::Pattern(size, size, i + 1));
    return MakeJob(pages, "", title);
}

std::unique_ptr<Simulator> SimulatorTest::Start(std::vector<std::string> args) {
    args.insert(args.end(), {"--output-dir", outDir});
    auto simulator = std::make_unique<Simulator>(dir.path(), args);
    EXPECT_TRUE(simulator->ready()) << "no ready file";
    return simulator;
}

std::vector<std::string> SimulatorTest::OutputFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(outDir)) {
        if (entry.path().filename() != kPrintedLog) names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no set order; sorting lets tests compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<PrintedSide> SimulatorTest::PrintedSides() const {
    return ParsePrintedSides(ReadFileBytes(outDir + "/" + kPrintedLog));
}

std::vector<PrintedSide> SimulatorTest::SidesOf(const std::string& job, uint64_t number, const std::string& name,
                                                std::size_t pages) {
    // The raster: from the sync word to the trailer's UEL.
    const std::size_t start = job.find("RaS2");
    // The inner search finds the last UEL, the outer one the UEL before it, where the trailer
    // starts. With UELs at 0, 500 and 540 it looks back from 539 and finds 500.
    const std::size_t end = job.rfind(kUel, job.rfind(kUel) - 1);
    EXPECT_NE(start, std::string::npos);
    if (start == std::string::npos || end < start) return {};
    std::vector<PrintedSide> sides;
    for (const DecodedPage& page : DecodeRasterWithLibcups(job.substr(start, end - start))) {
        // Stopping here lets a test ask for the first pages of a longer job, as the cancel test
        // does with 2 of 3.
        if (sides.size() == pages) break;
        sides.push_back({number, sides.size() + 1, page.width, page.height, SideChecksumOf(page.pixels), name});
    }
    EXPECT_EQ(sides.size(), pages) << "the job has fewer pages";
    return sides;
}

std::size_t PageOffset(const std::string& job, int page) {
    // The length is given so that the NUL belongs to the mark; without it the string would end
    // before it.
    static const std::string kMark("PwgRaster\0", 10);
    std::size_t at = std::string::npos;
    for (int i = 0; i < page; ++i) {
        // Each search starts one past the last hit. With marks at 100 and 900, page 2 is sought
        // from 101 and found at 900, and page 3 gives npos.
        at = job.find(kMark, at == std::string::npos ? 0 : at + 1);
        if (at == std::string::npos) break;
    }
    return at;
}

std::string Exchange(const std::vector<std::string>& lines) {
    std::string out = std::string(kUel) + "@PJL\r\n";
    for (const std::string& line : lines) out += line + "\r\n";
    return out + kUel;
}

std::string DeviceReply(const std::string& head, int code, const std::string& display, bool online) {
    return "@PJL " + head + "\r\nCODE=" + std::to_string(code) + "\r\nDISPLAY=\"" + display + "\"\r\nONLINE=" +
           (online ? "TRUE" : "FALSE") + "\r\n\f";
}

std::string JobStart(const std::string& name) { return "@PJL USTATUS JOB\r\nSTART\r\nNAME=\"" + name + "\"\r\n\f"; }

std::string JobEnd(const std::string& name, int pages) { return JobEnd(name, std::to_string(pages)); }

// Takes the count as text so that a test can expect one that is no number, such as "abc".
std::string JobEnd(const std::string& name, const std::string& pages) {
    return "@PJL USTATUS JOB\r\nEND\r\nNAME=\"" + name + "\"\r\nPAGES=" + pages + "\r\n\f";
}

std::string PageReply(int page) { return "@PJL USTATUS PAGE\r\n" + std::to_string(page) + "\r\n\f"; }

const std::string kAll =
    Exchange({"@PJL USTATUS DEVICE=ON", "@PJL USTATUS JOB=ON", "@PJL USTATUS PAGE=ON", "@PJL ECHO go"});
const std::string kEchoGo = "@PJL ECHO go\r\n\f";
const std::string kPrinting = DeviceReply("USTATUS DEVICE", 10023, "PRINTING", true);
const std::string kReady = DeviceReply("USTATUS DEVICE", 10001, "READY", true);
