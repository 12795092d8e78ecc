// The server's side of the request check (ipp-request-refusal.h).
#include "server/ipp-request-refusal.h"

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "log/app-log.h"
#include "server/ipp-request-check.h"

// Reads an IPP request off the connection, has it checked, and either feeds the checked bytes to
// libcups's parser or fills the message with the header fields alone. A refusal lives in a
// thread-local record that passes through three calls in order on one thread:
// ReadCheckedIppRequest stores the request, NoteRefusedResponse ties the response to it, and
// CorrectRefusedResponse writes the refusal and clears the record. Messages are matched by
// pointer. The system pointer serves only logging, so the check also runs without it. The bound
// asserted here compares 16 * 4 KiB = 64 KiB with 128 KiB.
static_assert(kMaxCollectionDepth * kStackPerNestingLevel <= kMinThreadStackBytes / 8,
              "the accepted nesting takes at most an eighth of a thread's stack");

namespace {

std::atomic<pappl_system_t*> g_system{nullptr};

// The refused request read last on this thread, and PAPPL's response to it.
struct Refusal {
    ipp_t* request = nullptr;
    ipp_t* response = nullptr;
    ipp_status_t status = IPP_STATUS_OK;
    std::string message;
};
thread_local Refusal t_refusal;

// An accepted message for ippReadIO.
struct MemoryCursor {
    const std::vector<std::uint8_t>* bytes;
    std::size_t offset = 0;
};

// Returns 0 once the bytes are used up. The offset never passes the size, so the subtraction
// cannot wrap.
ssize_t ReadMemory(void* context, ipp_uchar_t* buffer, size_t size) {
    auto* cursor = static_cast<MemoryCursor*>(context);
    const std::size_t n = std::min(size, cursor->bytes->size() - cursor->offset);
    if (n > 0) std::memcpy(buffer, cursor->bytes->data() + cursor->offset, n);
    cursor->offset += n;
    return static_cast<ssize_t>(n);
}

// The request body on `http`, read as libcups's ipp_read_http reads it,
// until `deadline`.
class HttpSource {
public:
    HttpSource(http_t* http, std::chrono::steady_clock::time_point deadline) : http_(http), deadline_(deadline) {}

    // A count below `size` means the deadline, the end of the body or a read error. The deadline
    // is fixed at construction, so a client that trickles bytes gets no fresh time with each call.
    std::size_t operator()(std::uint8_t* out, std::size_t size) {
        std::size_t got = 0;
        while (got < size) {
            if (std::chrono::steady_clock::now() > deadline_) {
                timedOut = true;
                break;
            }
            const ssize_t n = httpRead2(http_, reinterpret_cast<char*>(out + got), size - got);
            if (n > 0) {
                got += static_cast<std::size_t>(n);
            } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            } else {
                break;
            }
        }
        return got;
    }

    bool timedOut = false;

private:
    http_t* http_;
    std::chrono::steady_clock::time_point deadline_;
};

// Raises the stack of the threads started from now on to at least
// kMinThreadStackBytes (glibc's default follows RLIMIT_STACK). Returns "" or
// why not.
std::string RaiseThreadStack() {
    pthread_attr_t attr;
    if (pthread_getattr_default_np(&attr) != 0) return "cannot read the threads' default attributes";
    std::size_t size = 0;
    std::string error;
    if (pthread_attr_getstacksize(&attr, &size) != 0) {
        // The default is only ever raised: 256 KiB becomes 1 MiB, while 8 MiB stays.
        error = "cannot read the threads' default stack size";
    } else if (size < kMinThreadStackBytes) {
        if (pthread_attr_setstacksize(&attr, kMinThreadStackBytes) != 0 || pthread_setattr_default_np(&attr) != 0) {
            error = "cannot raise the threads' default stack size";
        }
    }
    pthread_attr_destroy(&attr);
    return error;
}

}  // namespace

std::string InstallRequestCheck(pappl_system_t* system) {
    // The program's ippRead comes first only when the program defines it.
    void* first = ::dlsym(RTLD_DEFAULT, "ippRead");
    // RTLD_NEXT searches the objects after this one, so an equal address means that the global
    // lookup already ends at the library's function.
    void* library = ::dlsym(RTLD_NEXT, "ippRead");
    if (first == nullptr || first == library) return "the IPP request check is not in effect (no ippRead of the program's own)";
    if (std::string error = RaiseThreadStack(); !error.empty()) return error;
    g_system = system;
    return {};
}

ipp_state_t ReadCheckedIppRequest(http_t* http, ipp_t* ipp) {
    // Clears what an earlier request left, since a new message may get the address of a freed one
    // and would match it.
    t_refusal = {};
    HttpSource source(http, std::chrono::steady_clock::now() + std::chrono::seconds(kMaxRequestReadSeconds));
    // std::function copies what it is given; the reference keeps `timedOut` on this `source`,
    // where it is read below.
    CheckedRequest checked = ReadCheckedRequest(std::ref(source));
    pappl_system_t* system = g_system;
    char host[256] = "";
    if (checked.verdict != RequestVerdict::kAccepted && system != nullptr) {
        (void)httpGetHostname(http, host, sizeof host);
    }
    if (checked.verdict == RequestVerdict::kAccepted) {
        if (checked.droppedRepeats > 0 && system != nullptr) {
            LogSystem(system, PAPPL_LOGLEVEL_DEBUG, "Dropped %zu repeated requested-attributes names.",
                      checked.droppedRepeats);
        }
        MemoryCursor cursor{&checked.message};
        return ippReadIO(&cursor, ReadMemory, 1, nullptr, ipp);
    }
    if (checked.verdict == RequestVerdict::kCutShort || !checked.haveHeader) {
        if (system != nullptr) {
            // The temporary string behind c_str() lives until the whole call has ended.
            LogSystem(system, PAPPL_LOGLEVEL_INFO, "IPP request from %s not read: %s.", host,
                      source.timedOut ? ("not sent within " + std::to_string(kMaxRequestReadSeconds) + " s").c_str()
                                      : checked.reason.c_str());
        }
        return IPP_STATE_ERROR;
    }
    // PAPPL answers a request without attributes with bad-request and does
    // nothing else; the answer is corrected to the refusal.
    const bool tooLarge = checked.verdict == RequestVerdict::kTooLarge;
    if (system != nullptr) {
        LogSystem(system, PAPPL_LOGLEVEL_WARN, "Refused IPP request from %s (%s, %zu bytes read): %s.", host,
                  ippOpString(static_cast<ipp_op_t>(checked.operation)), checked.bytesRead, checked.reason.c_str());
    }
    // The response takes its version and request-id from these fields, so the client can match it
    // to what it sent.
    ippSetVersion(ipp, checked.versionMajor, checked.versionMinor);
    ippSetOperation(ipp, static_cast<ipp_op_t>(checked.operation));
    ippSetRequestId(ipp, checked.requestId);
    ippSetState(ipp, IPP_STATE_DATA);
    t_refusal.request = ipp;
    // A 16385th value, for example, gives the request-entity status and "Request too large: more
    // than 16384 values."
    t_refusal.status = tooLarge ? IPP_STATUS_ERROR_REQUEST_ENTITY : IPP_STATUS_ERROR_BAD_REQUEST;
    t_refusal.message = (tooLarge ? "Request too large: " : "Bad request: ") + checked.reason + ".";
    return IPP_STATE_DATA;
}

void NoteRefusedResponse(ipp_t* request, ipp_t* response) {
    // Without a refusal the stored request is null, so a null `request` would match it but for the
    // first test.
    if (request != nullptr && request == t_refusal.request) t_refusal.response = response;
}

void CorrectRefusedResponse(ipp_t* response) {
    if (response == nullptr || response != t_refusal.response) return;
    ippSetStatusCode(response, t_refusal.status);
    if (ipp_attribute_t* message = ippFindAttribute(response, "status-message", IPP_TAG_TEXT); message != nullptr) {
        ippSetString(response, &message, 0, t_refusal.message.c_str());
    } else {
        ippAddString(response, IPP_TAG_OPERATION, IPP_TAG_TEXT, "status-message", nullptr, t_refusal.message.c_str());
    }
    // The refusal is used once; a later response at the same address is left alone.
    t_refusal = {};
}
