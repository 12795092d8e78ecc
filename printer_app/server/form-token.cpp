// Form tokens and the site of a post (see form-token.h).
#include "server/form-token.h"

#include <sys/random.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "log/app-log.h"
#include "server/login-check.h"

namespace {

// The secret of this server run that every token is made with.
constexpr std::size_t kSecretSize = 32;
// SHA-256's block and digest sizes (for HMAC).
constexpr std::size_t kBlockSize = 64;
constexpr std::size_t kDigestSize = 32;
// The longest field read for a post's site.
constexpr std::size_t kMaxSiteField = 2048;
// How long a client's token is kept for the forms of one page: a page with
// several forms asks PAM once.
constexpr auto kTokenReuse = std::chrono::seconds(5);

const std::array<unsigned char, kSecretSize>& Secret() {
    static const std::array<unsigned char, kSecretSize> secret = [] {
        std::array<unsigned char, kSecretSize> bytes{};
        std::size_t got = 0;
        while (got < bytes.size()) {
            ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
            if (n > 0) got += static_cast<std::size_t>(n);
        }
        return bytes;
    }();
    return secret;
}

// HMAC-SHA-256 of `text` with this run's secret, in hexadecimal.
std::string Mac(std::string_view text) {
    std::array<unsigned char, kBlockSize> inner{}, outer{};
    const auto& secret = Secret();
    for (std::size_t i = 0; i < kBlockSize; ++i) {
        const unsigned char byte = i < secret.size() ? secret[i] : 0;
        inner[i] = byte ^ 0x36;
        outer[i] = byte ^ 0x5c;
    }
    std::string first(reinterpret_cast<const char*>(inner.data()), inner.size());
    first.append(text);
    std::array<unsigned char, kDigestSize> digest{};
    if (cupsHashData("sha2-256", first.data(), first.size(), digest.data(), digest.size()) < 0) return {};
    std::string second(reinterpret_cast<const char*>(outer.data()), outer.size());
    second.append(reinterpret_cast<const char*>(digest.data()), digest.size());
    if (cupsHashData("sha2-256", second.data(), second.size(), digest.data(), digest.size()) < 0) return {};
    std::string hex;
    char pair[3];
    for (unsigned char byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// "host:port" of an authority, with the scheme's port where it names none.
std::string WithPort(std::string_view authority, std::string_view defaultPort) {
    if (!authority.empty() && authority.back() == ']') return Lower(authority) + ":" + std::string(defaultPort);
    const std::size_t colon = authority.rfind(':');
    const std::size_t bracket = authority.rfind(']');
    if (colon == std::string_view::npos || (bracket != std::string_view::npos && colon < bracket)) {
        return Lower(authority) + ":" + std::string(defaultPort);
    }
    return Lower(authority);
}

// Whether two tokens are the same, in a time that does not tell how much
// of them is.
bool SameToken(std::string_view a, std::string_view b) {
    if (a.size() != b.size() || a.empty()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

struct KeptToken {
    pappl_client_t* client = nullptr;
    std::string authorization, token;
    std::chrono::steady_clock::time_point made;
};

}  // namespace

std::string FormTokenOf(pappl_client_t* client) {
    http_t* http = papplClientGetHTTP(client);
    if (httpAddrFamily(httpGetAddress(http)) == AF_LOCAL) return Mac("control socket");
    const char* field = httpGetField(http, HTTP_FIELD_AUTHORIZATION);
    const std::string authorization = field != nullptr ? field : "";
    if (authorization.empty()) return {};
    // Each client has its own thread: the token of its last request serves
    // the other forms of the same page.
    thread_local KeptToken kept;
    const auto now = std::chrono::steady_clock::now();
    if (kept.client == client && kept.authorization == authorization && now - kept.made < kTokenReuse) {
        return kept.token;
    }
    const Requester requester = RequesterOf(client, RequestKind::WebPage);
    std::string token = requester.admin ? Mac("login\n" + requester.user + "\n" + authorization) : "";
    kept = {client, authorization, token, now};
    return token;
}

bool IsOwnSite(std::string_view source, std::string_view host, bool encrypted) {
    if (source.empty()) return true;
    if (source.size() > kMaxSiteField || host.empty()) return false;
    std::string_view defaultPort;
    if (source.substr(0, 7) == "http://") {
        source.remove_prefix(7);
        defaultPort = "80";
        if (encrypted) return false;
    } else if (source.substr(0, 8) == "https://") {
        source.remove_prefix(8);
        defaultPort = "443";
    } else {
        return false;  // "null", or no web page's address
    }
    const std::size_t end = source.find_first_of("/?#");
    const std::string_view authority = source.substr(0, end);
    if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
    return WithPort(authority, defaultPort) == WithPort(host, defaultPort);
}

bool IsOwnPost(pappl_client_t* client, std::string_view token) {
    http_t* http = papplClientGetHTTP(client);
    const char* origin = httpGetField(http, HTTP_FIELD_ORIGIN);
    const char* referer = httpGetField(http, HTTP_FIELD_REFERER);
    const char* host = httpGetField(http, HTTP_FIELD_HOST);
    const bool hasOrigin = origin != nullptr && *origin != '\0';
    const std::string_view source = hasOrigin ? origin : (referer != nullptr ? referer : "");
    if (httpAddrFamily(httpGetAddress(http)) != AF_LOCAL &&
        !IsOwnSite(source, host != nullptr ? host : "", papplClientIsEncrypted(client))) {
        LogClient(client, PAPPL_LOGLEVEL_WARN, "Form refused: posted from another site's page (%s).",
                  hasOrigin ? "Origin" : "Referer");
        return false;
    }
    if (!SameToken(token, FormTokenOf(client))) {
        LogClient(client, PAPPL_LOGLEVEL_WARN, "Form refused: not the form token of this login.");
        return false;
    }
    return true;
}
