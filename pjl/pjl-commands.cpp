// The bytes of a status exchange.
#include "pjl-commands.h"

namespace zxpjl {

namespace {

// Echo tokens longer than this are cut: the printer echoes a line of its own.
constexpr std::size_t kMaxTokenBytes = 64;

bool TokenChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

std::string BuildExchange(const StatusRequest& request, std::string_view token) {
    std::string out;
    out.reserve(256);
    out += kUel;
    out += "@PJL\r\n";
    if (request.enableUnsolicited) {
        out += "@PJL USTATUS DEVICE=ON\r\n";
        out += "@PJL USTATUS JOB=ON\r\n";
        out += "@PJL USTATUS PAGE=ON\r\n";
    }
    if (request.status) out += "@PJL INFO STATUS\r\n";
    if (request.config) out += "@PJL INFO CONFIG\r\n";
    if (request.pageCount) out += "@PJL INFO PAGECOUNT\r\n";
    if (request.id) out += "@PJL INFO ID\r\n";
    // Anything but the token's own characters would end or bend the line.
    std::string clean;
    for (char c : token) {
        if (clean.size() == kMaxTokenBytes) break;
        if (TokenChar(c)) clean += c;
    }
    out += "@PJL ECHO ";
    out += clean;
    out += "\r\n";
    out += kUel;
    return out;
}

}  // namespace zxpjl
