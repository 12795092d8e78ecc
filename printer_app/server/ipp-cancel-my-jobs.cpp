// Cancel-My-Jobs, answered by the application. PAPPL 1.3.1 takes it for
// Cancel-Jobs: it cancels every user's jobs and asks for an administrator.
// Here it cancels the requesting user's own jobs, as Cancel-Job does one of
// them for its owner. PAPPL calls the operation callback only for
// operations it does not know, so the request is routed there under a code
// of the application's own as PAPPL makes its response
// (ipp-response-guard.cpp).
#include <algorithm>
#include <string>
#include <vector>

#include "server/ipp-conformance.h"
#include "server/ipp-operations.h"

namespace {

// The code Cancel-My-Jobs goes to the operation callback under (in the
// vendor range, out of the way of libcups' own codes).
constexpr int kRoutedCancelMyJobs = 0x5A39;

// The user whose jobs these are: the authenticated one, or the name the
// request gives.
std::string RequestingUser(pappl_client_t* client) {
    if (const char* user = papplClientGetUsername(client); user != nullptr && *user != '\0') return user;
    ipp_attribute_t* attr = ippFindAttribute(papplClientGetRequest(client), "requesting-user-name", IPP_TAG_NAME);
    const char* name = attr != nullptr ? ippGetString(attr, 0, nullptr) : nullptr;
    return name != nullptr ? name : "";
}

struct UserJobs {
    std::string user;
    std::vector<int> ids;
};

void CollectJob(pappl_job_t* job, void* data) {
    auto* jobs = static_cast<UserJobs*>(data);
    const char* owner = papplJobGetUsername(job);
    if (owner != nullptr && jobs->user == owner) jobs->ids.push_back(papplJobGetID(job));
}

bool Ends(ipp_jstate_t state) { return state >= IPP_JSTATE_CANCELED; }

}  // namespace

void RouteCancelMyJobs(ipp_t* request) {
    if (request != nullptr && ippGetOperation(request) == IPP_OP_CANCEL_MY_JOBS) {
        ippSetOperation(request, static_cast<ipp_op_t>(kRoutedCancelMyJobs));
    }
}

bool AnswerCancelMyJobs(pappl_client_t* client) {
    ipp_t* request = papplClientGetRequest(client);
    if (request == nullptr || ippGetOperation(request) != kRoutedCancelMyJobs) return false;
    ippSetOperation(request, IPP_OP_CANCEL_MY_JOBS);
    pappl_printer_t* printer = papplClientGetPrinter(client);
    if (printer == nullptr) {
        papplClientRespondIPP(client, IPP_STATUS_ERROR_NOT_FOUND, "Cancel-My-Jobs needs a printer-uri.");
        return true;
    }
    UserJobs jobs{RequestingUser(client), {}};
    if (jobs.user.empty()) {
        papplClientRespondIPP(client, IPP_STATUS_ERROR_BAD_REQUEST, "Cancel-My-Jobs needs requesting-user-name.");
        return true;
    }
    papplPrinterIterateActiveJobs(printer, CollectJob, &jobs, 1, 0);
    // job-ids picks some of them: each must be one of the user's jobs that
    // has not ended, or none is cancelled.
    if (ipp_attribute_t* wanted = ippFindAttribute(request, "job-ids", IPP_TAG_INTEGER); wanted != nullptr) {
        std::vector<int> picked;
        for (int i = 0; i < ippGetCount(wanted); ++i) {
            const int id = ippGetInteger(wanted, i);
            if (std::find(jobs.ids.begin(), jobs.ids.end(), id) == jobs.ids.end()) {
                papplClientRespondIPP(client, IPP_STATUS_ERROR_NOT_POSSIBLE,
                                      "Job #%d is not one of %s's jobs waiting or printing.", id, jobs.user.c_str());
                return true;
            }
            picked.push_back(id);
        }
        jobs.ids = picked;
    }
    for (int id : jobs.ids) {
        pappl_job_t* job = papplPrinterFindJob(printer, id);
        if (job != nullptr && !Ends(papplJobGetState(job))) papplJobCancel(job);
    }
    papplClientRespondIPP(client, IPP_STATUS_OK, nullptr);
    return true;
}
