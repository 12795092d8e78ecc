// Which job attributes are private, and who is shown them; see
// job-privacy.h.
#include "server/job-privacy.h"

#include <optional>

#include "server/login-check.h"

namespace {

// Job attributes that tell who printed what: the job's and its document's
// names, the user, their host and their accounts.
constexpr std::string_view kPrivateJobAttributes[] = {
    "job-name",
    "job-originating-user-name",
    "job-originating-user-uri",
    "job-originating-host-name",
    "document-name-supplied",
    "job-account-id",
    "job-accounting-user-id",
};

// Whom this thread answers now: an IPP request's client and its response,
// or a web page's client. An IPP requester is found when first needed (a
// login is checked with PAM once at most), before PAPPL sends the answer.
struct Audience {
    pappl_client_t* client = nullptr;
    RequestKind kind = RequestKind::Ipp;
    ipp_t* response = nullptr;  // IPP only
    std::optional<Requester> requester;

    const Requester& Who() {
        if (!requester) requester = RequesterOf(client, kind);
        return *requester;
    }
};
thread_local Audience t_audience;

}  // namespace

bool IsPrivateJobAttribute(std::string_view name) {
    for (std::string_view attribute : kPrivateJobAttributes) {
        if (attribute == name) return true;
    }
    return false;
}

void NoteIppAnswer(pappl_client_t* client, ipp_t* response) {
    // PAPPL may set the status of one response twice.
    if (t_audience.client == client && t_audience.kind == RequestKind::Ipp && t_audience.response == response) return;
    t_audience = Audience{client, RequestKind::Ipp, response, std::nullopt};
}

bool HidesPrivateJobAttributes(ipp_t* target, ipp_t* job) {
    Audience& audience = t_audience;
    if (target == nullptr || job == nullptr || audience.client == nullptr || audience.kind != RequestKind::Ipp ||
        target != audience.response) {
        return false;
    }
    // A job's attributes have its job-uuid, an event of a job its
    // notify-job-id; a job without an owner is nobody's.
    if (ippFindAttribute(job, "job-uuid", IPP_TAG_URI) == nullptr &&
        ippFindAttribute(job, "notify-job-id", IPP_TAG_INTEGER) == nullptr) {
        return false;
    }
    const char* owner = ippGetString(ippFindAttribute(job, "job-originating-user-name", IPP_TAG_NAME), 0, nullptr);
    return !audience.Who().MaySeePrivate(owner != nullptr ? owner : "");
}

void NoteWebPage(pappl_client_t* client) {
    // The visitor is found now: once PAPPL starts its answer, the request's
    // header fields (the credentials) are gone.
    t_audience = Audience{client, RequestKind::WebPage, nullptr, RequesterOf(client, RequestKind::WebPage)};
}

void EndWebPage() {
    if (t_audience.kind == RequestKind::WebPage) t_audience = Audience{};
}

bool WebPageHidesJobOf(std::string_view owner) {
    Audience& audience = t_audience;
    if (audience.client == nullptr || audience.kind != RequestKind::WebPage) return false;
    return !audience.Who().MaySeePrivate(owner);
}
