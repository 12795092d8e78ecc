// Corrections to PAPPL's IPP responses; see ipp-conformance.h.
#include "server/ipp-conformance.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view kSchemeEnd = "://";
constexpr std::string_view kLocalhost = "localhost";

// The host of `uri` as the URI writes it ("127.0.0.1", "[::1]",
// "localhost"), or "".
std::string_view UriHost(std::string_view uri) {
    std::size_t start = uri.find(kSchemeEnd);
    if (start == std::string_view::npos) return {};
    std::string_view authority = uri.substr(start + kSchemeEnd.size());
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.starts_with('[')) {
        std::size_t close = authority.find(']');
        return close == std::string_view::npos ? std::string_view() : authority.substr(0, close + 1);
    }
    return authority.substr(0, authority.find(':'));
}

// True for a numeric loopback address as a URI writes it: 127.x.y.z or [::1].
bool IsLoopbackLiteral(std::string_view host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        in6_addr address{};
        std::string text(host.substr(1, host.size() - 2));
        return ::inet_pton(AF_INET6, text.c_str(), &address) == 1 && IN6_IS_ADDR_LOOPBACK(&address);
    }
    in_addr address{};
    std::string text(host);
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

// `uri` with `host` in place of "localhost", when "localhost" is its host
// (PAPPL's URIs have no user part).
std::optional<std::string> WithHost(std::string_view uri, std::string_view host) {
    std::size_t start = uri.find(kSchemeEnd);
    if (start == std::string_view::npos) return std::nullopt;
    start += kSchemeEnd.size();
    std::string_view rest = uri.substr(start);
    if (!rest.starts_with(kLocalhost)) return std::nullopt;
    rest.remove_prefix(kLocalhost.size());
    if (!rest.empty() && rest.front() != ':' && rest.front() != '/') return std::nullopt;
    std::string fixed(uri.substr(0, start));
    fixed.append(host).append(rest);
    return fixed;
}

// Puts `host` in place of "localhost" in every URI of `ipp`, collections
// included.
void RewriteLocalhost(ipp_t* ipp, std::string_view host, std::list<std::string>& keep) {
    for (ipp_attribute_t* attr = ippFirstAttribute(ipp); attr != nullptr; attr = ippNextAttribute(ipp)) {
        const ipp_tag_t tag = ippGetValueTag(attr);
        const int count = ippGetCount(attr);
        for (int i = 0; i < count; ++i) {
            if (tag == IPP_TAG_BEGIN_COLLECTION) {
                RewriteLocalhost(ippGetCollection(attr, i), host, keep);
            } else if (tag == IPP_TAG_URI) {
                const char* value = ippGetString(attr, i, nullptr);
                if (value == nullptr) continue;
                if (std::optional<std::string> fixed = WithHost(value, host)) {
                    // A value PAPPL added as a constant is not copied: it
                    // must live until the message is written.
                    keep.push_back(std::move(*fixed));
                    ippSetString(ipp, &attr, i, keep.back().c_str());
                }
            }
        }
    }
}

// The uri-security-supported value for each printer-uri-supported value.
std::vector<const char*> SecurityOf(ipp_attribute_t* uris) {
    std::vector<const char*> values;
    for (int i = 0; i < ippGetCount(uris); ++i) {
        const char* uri = ippGetString(uris, i, nullptr);
        values.push_back(uri != nullptr && std::string_view(uri).starts_with("ipps:") ? "tls" : "none");
    }
    return values;
}

// Gives each printer group's uri-security-supported one value per
// printer-uri-supported value, when both were asked for.
void MatchSecurityToUris(ipp_t* response) {
    struct Group {
        ipp_attribute_t* uris = nullptr;
        ipp_attribute_t* security = nullptr;
    };
    std::vector<Group> groups(1);
    ipp_tag_t groupTag = IPP_TAG_ZERO;
    for (ipp_attribute_t* attr = ippFirstAttribute(response); attr != nullptr;
         attr = ippNextAttribute(response)) {
        const char* name = ippGetName(attr);
        if (name == nullptr || ippGetGroupTag(attr) != groupTag) {
            groupTag = ippGetGroupTag(attr);
            groups.emplace_back();
        }
        if (name == nullptr) continue;
        std::string_view view(name);
        if (view == "printer-uri-supported") groups.back().uris = attr;
        if (view == "uri-security-supported") groups.back().security = attr;
    }
    for (Group& group : groups) {
        if (group.security == nullptr || group.uris == nullptr) continue;
        std::vector<const char*> wanted = SecurityOf(group.uris);
        if (wanted.empty()) continue;
        // libcups deletes no value at the end of an attribute: the surplus
        // goes from the front, and the values left are then set.
        const int surplus = ippGetCount(group.security) - static_cast<int>(wanted.size());
        if (surplus > 0) ippDeleteValues(response, &group.security, 0, surplus);
        // String constants: safe for values PAPPL added as constants too.
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            ippSetString(response, &group.security, static_cast<int>(i), wanted[i]);
        }
    }
}

// printer-up-time and job-printer-up-time count from 1 (PAPPL counts whole
// seconds since the printer started, 0 in its first second).
void UpTimeFromOne(ipp_t* response) {
    for (ipp_attribute_t* attr = ippFirstAttribute(response); attr != nullptr; attr = ippNextAttribute(response)) {
        const char* name = ippGetName(attr);
        if (name == nullptr || ippGetValueTag(attr) != IPP_TAG_INTEGER) continue;
        std::string_view view(name);
        if ((view == "printer-up-time" || view == "job-printer-up-time") && ippGetInteger(attr, 0) < 1) {
            ippSetInteger(response, &attr, 0, 1);
        }
    }
}

// The source a printer-input-tray value names ("name=tray-1;").
std::string_view TrayName(ipp_attribute_t* trays, int i) {
    int length = 0;
    const void* data = ippGetOctetString(trays, i, &length);
    if (data == nullptr || length <= 0) return {};
    std::string_view value(static_cast<const char*>(data), static_cast<std::size_t>(length));
    std::size_t at = value.find("name=");
    if (at == std::string_view::npos) return {};
    value.remove_prefix(at + 5);
    return value.substr(0, value.find(';'));
}

// Each paper source once in media-source-supported and printer-input-tray:
// PAPPL adds "auto" to both after the driver's sources, "auto" among them
// (which PAPPL needs as a ready source to send a job's "auto" on as
// "auto"). The later one stays, PAPPL's own tray of type "other".
void OnceEachSource(ipp_t* response) {
    for (ipp_attribute_t* attr = ippFirstAttribute(response); attr != nullptr; attr = ippNextAttribute(response)) {
        const char* name = ippGetName(attr);
        if (name == nullptr) continue;
        std::string_view view(name);
        const bool sources = view == "media-source-supported" && ippGetValueTag(attr) == IPP_TAG_KEYWORD;
        const bool trays = view == "printer-input-tray" && ippGetValueTag(attr) == IPP_TAG_STRING;
        if (!sources && !trays) continue;
        auto source = [&](int i) -> std::string_view {
            if (trays) return TrayName(attr, i);
            const char* value = ippGetString(attr, i, nullptr);
            return value != nullptr ? value : "";
        };
        // An earlier value of a source named again goes (never the last
        // value, which libcups does not delete).
        for (int i = 0; i < ippGetCount(attr) - 1;) {
            bool again = false;
            for (int j = i + 1; j < ippGetCount(attr) && !again; ++j) again = !source(i).empty() && source(i) == source(j);
            if (!again || ippDeleteValues(response, &attr, i, 1) == 0) ++i;
        }
    }
}

// The response noted on this thread, with its request's facts and the
// strings its corrections put in it.
struct NotedResponse {
    ipp_t* response = nullptr;
    IppRequestFacts facts;
    std::list<std::string> keep;
};
thread_local NotedResponse noted;

}  // namespace

IppRequestFacts FactsOfRequest(ipp_t* request) {
    IppRequestFacts facts;
    if (request == nullptr) return facts;
    for (const char* name : {"system-uri", "printer-uri", "job-uri"}) {
        ipp_attribute_t* attr = ippFindAttribute(request, name, IPP_TAG_URI);
        if (attr == nullptr) continue;
        const char* uri = ippGetString(attr, 0, nullptr);
        std::string_view host = UriHost(uri != nullptr ? uri : "");
        if (IsLoopbackLiteral(host)) facts.loopbackHost = host;
        break;
    }
    return facts;
}

void CorrectResponse(ipp_t* response, const IppRequestFacts& facts, std::list<std::string>& keep) {
    if (response == nullptr) return;
    // URIs that say "localhost" name the loopback address the client asked
    // for (libcups sends "Host: localhost" to any loopback address).
    if (!facts.loopbackHost.empty()) RewriteLocalhost(response, facts.loopbackHost, keep);
    MatchSecurityToUris(response);
    UpTimeFromOne(response);
    OnceEachSource(response);
    AddDeviceStatus(response, facts, keep);
}

void NoteResponse(ipp_t* request, ipp_t* response) {
    // The previous response of this thread has been sent.
    noted.keep.clear();
    noted.response = response;
    noted.facts = FactsOfRequest(request);
    NoteStatusRequest(request, noted.facts);
}

void CorrectNotedResponse(ipp_t* response) {
    if (response == nullptr || response != noted.response) return;
    noted.response = nullptr;
    CorrectResponse(response, noted.facts, noted.keep);
}

ipp_t* ResponseInProgress() { return noted.response; }
