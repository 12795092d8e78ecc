// A private zxprinter-auth for the tests (see auth-helper-process.h).
#include "auth-helper-process.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "cups-test-support.h"

// Runs the helper as a child program and gives the tests a plain client for its socket. Start
// returns an empty string only once the ready line has appeared on the helper's stderr, so a test
// connects after that; otherwise the returned text includes the log. A client calls ConnectLocal,
// then Exchange, and closes the descriptor itself.
std::string AuthHelperProcess::Start() {
    std::vector<std::string> args = {"--socket", Socket()};
    args.insert(args.end(), options.begin(), options.end());
    process_ = std::make_unique<RunningProgram>(ZXPRINTER_AUTH_PATH, args);
    if (!WaitForStderr(*process_, "zxprinter-auth: ready.")) return "zxprinter-auth did not start: " + Log();
    return {};
}

std::string AuthHelperProcess::Log() const { return process_ ? ReadStderr(*process_) : std::string(); }

int ConnectLocal(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating null must fit too, so a path exactly as long as sun_path is refused rather
    // than cut short.
    if (path.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string Exchange(int fd, const std::string& request) {
    std::size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t put = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (put <= 0) break;  // the helper may close on a request it refuses
        sent += static_cast<std::size_t>(put);
    }
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[256];
    // Reads until the helper closes its end, so an answer split over several reads is still whole.
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(got));
    return answer;
}
