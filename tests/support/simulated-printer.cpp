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

#include "cups-test-support.h"

namespace fs = std::filesystem;

namespace {

// A connected socket to 127.0.0.1:`port`, or -1.
int ConnectLocal(int port) {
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

}  // namespace

SimulatedPrinter::SimulatedPrinter(std::string program, std::string dir, std::vector<std::string> options)
    : program_(std::move(program)), dir_(std::move(dir)), options_(std::move(options)) {
    fs::create_directories(fs::path(dir_) / "jobs");
}

SimulatedPrinter::~SimulatedPrinter() {
    if (!process_) return;
    process_->Signal(SIGTERM);
    (void)process_->Wait();
}

std::string SimulatedPrinter::Start() {
    const std::string ready = dir_ + "/ready";
    std::vector<std::string> args{"--listen",     "127.0.0.1:0", "--control", "127.0.0.1:0",
                                  "--ready-file", ready,         "--output-dir", dir_ + "/jobs",
                                  "--log",        dir_ + "/sim.log"};
    args.insert(args.end(), options_.begin(), options_.end());
    process_ = std::make_unique<RunningProgram>(program_, args);
    if (!WaitForFile(ready)) return "the simulator did not become ready:\n" + Log();
    std::ifstream in(ready);
    in >> port_ >> controlPort_;
    if (port_ <= 0 || controlPort_ <= 0) return "the simulator's ready file names no ports";
    return {};
}

std::string SimulatedPrinter::Control(const std::string& command) const {
    int fd = ConnectLocal(controlPort_);
    if (fd < 0) return {};
    std::string line = command + "\n";
    std::string reply;
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
        // One reply line; a minute at most, for a loaded machine.
        for (int polls = 0; polls < 600 && reply.find('\n') == std::string::npos; ++polls) {
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) continue;
            char buffer[512];
            ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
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
    if (!reply.starts_with("OK ")) return fields;
    std::istringstream words(reply.substr(3));
    for (std::string word; words >> word;) {
        std::size_t equals = word.find('=');
        if (equals != std::string::npos) fields[word.substr(0, equals)] = word.substr(equals + 1);
    }
    return fields;
}

std::vector<std::string> SimulatedPrinter::Jobs() const {
    std::vector<std::string> jobs;
    for (const auto& entry : fs::directory_iterator(fs::path(dir_) / "jobs")) {
        std::string name = entry.path().filename();
        if (name.starts_with("job-") && name.ends_with(".prn")) jobs.push_back(entry.path());
    }
    std::sort(jobs.begin(), jobs.end());
    return jobs;
}

std::string SimulatedPrinter::Log() const {
    std::ifstream in(dir_ + "/sim.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
