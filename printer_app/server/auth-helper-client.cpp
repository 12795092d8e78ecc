// Asking the password helper (see auth-helper-client.h).
#include "server/auth-helper-client.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "auth-protocol.h"
#include "unique-handle.h"

namespace {

// How long a connection, the request and the answer may take each: the
// helper checks one login at a time, so a few may wait before this one.
constexpr int kHelperTimeoutSeconds = 15;

HelperReply Unavailable(std::string why) { return {HelperAnswer::Unavailable, std::move(why)}; }

}  // namespace

HelperReply AskAuthHelper(const std::string& socketPath, const std::string& user, const std::string& password) {
    std::optional<std::string> request = EncodeAuthRequest(user, password);
    // A name or password the helper does not take is nobody's login.
    if (!request) return {HelperAnswer::No, {}};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path) return Unavailable("its socket path is too long");
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return Unavailable(std::string("socket: ") + std::strerror(errno));
    // A local stream socket bounds connect() by the send timeout.
    const timeval timeout{kHelperTimeoutSeconds, 0};
    setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    HelperReply reply;
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        reply = Unavailable("connect " + socketPath + ": " + std::strerror(errno));
    } else if (send(fd.get(), request->data(), request->size(), MSG_NOSIGNAL) !=
               static_cast<ssize_t>(request->size())) {
        reply = Unavailable(std::string("it took no request: ") + std::strerror(errno));
    } else {
        std::string answer;
        bool late = false;
        char buffer[kMaxAuthAnswer + 1];
        for (ssize_t got; answer.size() <= kMaxAuthAnswer &&
                          (got = recv(fd.get(), buffer, sizeof buffer, 0)) != 0;) {
            if (got < 0) {
                if (errno == EINTR) continue;
                late = errno == EAGAIN || errno == EWOULDBLOCK;
                break;
            }
            answer.append(buffer, static_cast<std::size_t>(got));
        }
        if (answer == kAuthYes) {
            reply = {HelperAnswer::Yes, {}};
        } else if (answer == kAuthNo) {
            reply = {HelperAnswer::No, {}};
        } else if (answer.empty()) {
            reply = Unavailable(late ? "it did not answer in time" : "it closed the connection unanswered");
        } else {
            reply = Unavailable("its answer is neither yes nor no");
        }
    }
    std::fill(request->begin(), request->end(), '\0');
    return reply;
}
