// Get-Printer-Attributes with requested-attributes "printer-defaults": the
// same question lp asks before it sends a job.
#include "scheduler-defaults.h"

#include <cups/cups.h>

#include <cstdlib>
#include <memory>

namespace {

// How long the scheduler may take to connect and to answer.
constexpr int kConnectMilliseconds = 5000;
constexpr double kAnswerSeconds = 10.0;

struct HttpCloser {
    void operator()(http_t* http) const { httpClose(http); }
};
struct IppDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};

// The first value of `attr` as the options string would carry it.
std::string ValueText(ipp_attribute_t* attr) {
    switch (ippGetValueTag(attr)) {
        case IPP_TAG_INTEGER:
        case IPP_TAG_ENUM:
            return std::to_string(ippGetInteger(attr, 0));
        case IPP_TAG_BOOLEAN:
            return ippGetBoolean(attr, 0) ? "true" : "false";
        case IPP_TAG_KEYWORD:
        case IPP_TAG_NAME:
        case IPP_TAG_NAMELANG:
        case IPP_TAG_TEXT:
        case IPP_TAG_TEXTLANG:
        case IPP_TAG_URI: {
            const char* text = ippGetString(attr, 0, nullptr);
            return text != nullptr ? text : "";
        }
        default:
            return {};
    }
}

}  // namespace

QueueDefaultList QueueDefaults() {
    QueueDefaultList defaults;
    const char* printer = std::getenv("PRINTER");
    const char* server = std::getenv("CUPS_SERVER");
    // Without both variables no connection is tried, and `known` stays false.
    if (printer == nullptr || *printer == '\0' || server == nullptr || *server == '\0') return defaults;
    // The 1 asks for a blocking connection; the connect timeout bounds the wait.
    std::unique_ptr<http_t, HttpCloser> http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC,
                                                          cupsEncryption(), 1, kConnectMilliseconds, nullptr));
    if (!http) return defaults;
    httpSetTimeout(http.get(), kAnswerSeconds, nullptr, nullptr);
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    char uri[1024];
    // The printer name is percent-encoded as needed, and port 0 leaves the port out of the URI.
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s", printer);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-defaults");
    // cupsDoRequest frees `request` itself, so only the response gets an owner here; deleting the
    // request as well would free it twice.
    std::unique_ptr<ipp_t, IppDeleter> response(cupsDoRequest(http.get(), request, "/"));
    if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_EVENTS_COMPLETE) return defaults;
    // Set before the loop, so that an answer listing no defaults still differs from no answer:
    // SplitDefaults substitutes its own derived values only when this is false.
    defaults.known = true;
    constexpr std::string_view kSuffix = "-default";
    for (ipp_attribute_t* attr = ippFirstAttribute(response.get()); attr != nullptr;
         attr = ippNextAttribute(response.get())) {
        const char* name = ippGetName(attr);
        // Separators between attribute groups have no name.
        if (name == nullptr) continue;
        std::string_view text = name;
        // "sides-default" becomes "sides"; a bare "-default" is skipped because it would leave an
        // empty name.
        if (text.size() <= kSuffix.size() || !text.ends_with(kSuffix)) continue;
        // Repeated names are kept in order, because SplitDefaults takes the first as the
        // administrator's and a later one as derived.
        defaults.listed.push_back({std::string(text.substr(0, text.size() - kSuffix.size())), ValueText(attr)});
    }
    return defaults;
}
