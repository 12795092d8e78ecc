// The simulator for tests; see simulated-printer.h.
#include "simulated-printer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "cups-test-support.h"
// The simulator's own checksum, so that both compute the same.
#include "../../simulator/side-checksum.h"

namespace fs = std::filesystem;

namespace {

// A connected socket to 127.0.0.1:`port`, or -1.
int ConnectLocal(int port) {
    // SOCK_CLOEXEC keeps the descriptor from leaking into programs the test starts later. On
    // success the caller owns the socket and must close it; on a failed connect it is closed here.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Takes "<key>=" from the front of `line`, then the value up to the next
// space (or, with `toEnd`, the rest). False when the key is not there.
bool TakeField(std::string_view& line, std::string_view key, std::string_view& value, bool toEnd = false) {
    // The size test comes before the index, so a line that is just the key does not read past its
    // end. When the key is missing, `line` is left as it was.
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') return false;
    line.remove_prefix(key.size() + 1);
    const std::size_t end = toEnd ? line.size() : line.find(' ');
    value = line.substr(0, end);
    // The space goes too, so that the next key stands at the front: "job=3 page=1" gives the value
    // "3" and leaves "page=1". With no space left, `end` is npos, the value is the whole rest and
    // the line becomes empty.
    line.remove_prefix(end == std::string_view::npos ? line.size() : end + (toEnd ? 0 : 1));
    return !value.empty();
}

// Digits only: a sign or a letter fails the field, and "12" builds up as 0, 1, 12. The field is
// already taken from `line` by then, so a caller must give up on the line after a false.
bool TakeNumber(std::string_view& line, std::string_view key, uint64_t& out) {
    std::string_view value;
    if (!TakeField(line, key, value)) return false;
    out = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

// "job=<n> page=<p> size=<w>x<h> checksum=<hex> name=\"<name>\"".
bool ParseSide(std::string_view line, PrintedSide& side) {
    std::string_view size, checksum, name;
    // Fields are taken strictly in the order written. The name comes last and runs to the end of
    // the line, because it may itself contain spaces.
    if (!TakeNumber(line, "job", side.job) || !TakeNumber(line, "page", side.page) ||
        !TakeField(line, "size", size) || !TakeField(line, "checksum", checksum) ||
        !TakeField(line, "name", name, true)) {
        return false;
    }
    const std::size_t x = size.find('x');
    // A name needs at least two characters, or a lone quote would pass as both the opening and the
    // closing one.
    if (x == std::string_view::npos || checksum.size() != 16 || name.size() < 2 || name.front() != '"' ||
        name.back() != '"') {
        return false;
    }
    side.width = static_cast<uint32_t>(std::stoul(std::string(size.substr(0, x))));
    side.height = static_cast<uint32_t>(std::stoul(std::string(size.substr(x + 1))));
    side.checksum = checksum;
    side.name = name.substr(1, name.size() - 2);
    return true;
}

}  // namespace

std::vector<PrintedSide> ParsePrintedSides(std::string_view text) {
    std::vector<PrintedSide> sides;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Each record ends in a newline, so a tail without one is half a line. It fails the test
        // and is not parsed.
        if (end == std::string_view::npos) {
            ADD_FAILURE() << "the printed-sides record ends inside a line: " << text;
            break;
        }
        PrintedSide side;
        if (ParseSide(text.substr(0, end), side)) {
            sides.push_back(std::move(side));
        } else {
            // ADD_FAILURE does not stop the test, so the lines after a bad one are still read and
            // returned.
            ADD_FAILURE() << "not a printed side: " << text.substr(0, end);
        }
        text.remove_prefix(end + 1);
    }
    return sides;
}

std::string SideChecksumOf(const std::vector<uint8_t>& pixels) {
    SideChecksum checksum;
    checksum.Add(pixels.data(), pixels.size());
    return checksum.Text();
}

SimulatedPrinter::SimulatedPrinter(std::string program, std::string dir, std::vector<std::string> options)
    : program_(std::move(program)), dir_(std::move(dir)), options_(std::move(options)) {
    // Made before the start, so that Jobs() can list the directory even when nothing has run;
    // directory_iterator throws on a missing one.
    fs::create_directories(fs::path(dir_) / "jobs");
}

SimulatedPrinter::~SimulatedPrinter() {
    // Empty when Start() was never called. After a Start() that failed while waiting, the process
    // is still held and gets stopped here.
    if (!process_) return;
    process_->Signal(SIGTERM);
    (void)process_->Wait();
}

std::string SimulatedPrinter::Start() {
    const std::string ready = dir_ + "/ready";
    // Port 0 lets the system choose free ports, so tests can run side by side. The ready file then
    // tells which ones were chosen.
    std::vector<std::string> args{"--listen",     "127.0.0.1:0", "--control", "127.0.0.1:0",
                                  "--ready-file", ready,         "--output-dir", dir_ + "/jobs",
                                  "--log",        dir_ + "/sim.log"};
    args.insert(args.end(), options_.begin(), options_.end());
    process_ = std::make_unique<RunningProgram>(program_, args);
    if (!WaitForFile(ready)) return "the simulator did not become ready:\n" + Log();
    std::ifstream in(ready);
    in >> port_ >> controlPort_;
    // A failed read leaves 0 in a port, so a short or garbled file ends up here as well.
    if (port_ <= 0 || controlPort_ <= 0) return "the simulator's ready file names no ports";
    return {};
}

std::string SimulatedPrinter::Control(const std::string& command) const {
    // Each command gets its own connection, closed again after one reply.
    int fd = ConnectLocal(controlPort_);
    if (fd < 0) return {};
    std::string line = command + "\n";
    std::string reply;
    // MSG_NOSIGNAL turns a connection closed by the simulator into an error return, where SIGPIPE
    // would kill the test program.
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
        // One reply line; a minute at most, for a loaded machine.
        for (int polls = 0; polls < 600 && reply.find('\n') == std::string::npos; ++polls) {
            pollfd ready{fd, POLLIN, 0};
            // Each wait lasts up to 100 ms, so 600 of them make the minute. A timeout or an
            // interrupted poll just uses up one turn.
            if (::poll(&ready, 1, 100) <= 0) continue;
            char buffer[512];
            ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            // End of stream or an error: whatever came so far is returned, even without a newline.
            if (got <= 0) break;
            reply.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    if (std::size_t end = reply.find('\n'); end != std::string::npos) reply.resize(end);
    return reply;
}

std::map<std::string, std::string> SimulatedPrinter::Status() const {
    std::map<std::string, std::string> fields;
    std::string reply = Control("status");
    // An error reply or none at all gives an empty map, so callers should check that a field is
    // there before trusting its value.
    if (!reply.starts_with("OK ")) return fields;
    std::istringstream words(reply.substr(3));
    for (std::string word; words >> word;) {
        std::size_t equals = word.find('=');
        // Splits at the first '=': "OK jobs=2 pages=5" gives jobs → "2" and pages → "5". Words
        // without '=' are skipped.
        if (equals != std::string::npos) fields[word.substr(0, equals)] = word.substr(equals + 1);
    }
    return fields;
}

std::vector<std::string> SimulatedPrinter::Jobs() const {
    std::vector<std::string> jobs;
    for (const auto& entry : fs::directory_iterator(fs::path(dir_) / "jobs")) {
        std::string name = entry.path().filename();
        // The printed-sides record lies in the same directory and must not count as a job.
        if (name.starts_with("job-") && name.ends_with(".prn")) jobs.push_back(entry.path());
    }
    // directory_iterator promises no order. The paths are compared as text, not by job number.
    std::sort(jobs.begin(), jobs.end());
    return jobs;
}

std::vector<PrintedSide> SimulatedPrinter::PrintedSides() const {
    // Before the record exists the stream fails to open and reads as empty text, which gives no
    // sides and no test failure.
    std::ifstream in(fs::path(dir_) / "jobs" / kPrintedLog, std::ios::binary);
    return ParsePrintedSides(std::string(std::istreambuf_iterator<char>(in), {}));
}

std::string SimulatedPrinter::Log() const {
    // A missing log reads as "", so Start() can add it to its message even when the simulator died
    // before writing one.
    std::ifstream in(dir_ + "/sim.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
