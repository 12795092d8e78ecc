// The size of the documents clients send; see upload-limit.h.
#include "server/upload-limit.h"

#include <unistd.h>

#include <string>

#include "jobs/job-limits.h"
#include "log/app-log.h"
#include "server/request-refusal.h"

namespace {

// The upload PAPPL copies on this thread: its spool file and its bytes so far.
struct UploadCount {
    bool active = false;
    std::string file;
    long long bytes = 0;
    pappl_job_t* job = nullptr;
};
thread_local UploadCount t_Upload;

std::string Mib(long long bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// Refuses this thread's upload: its spool file goes now (PAPPL forgets it).
void Refuse(long long size, bool announced) {
    t_Upload.active = false;
    RefuseThisRequest(IPP_STATUS_ERROR_REQUEST_ENTITY,
                      "The document is larger than this printer takes (at most " + Mib(Limits().maxDocumentBytes) + ")");
    if (!t_Upload.file.empty()) ::unlink(t_Upload.file.c_str());
    const std::string line = std::string("Document refused: ") + (announced ? "it is " : "it grew past ") +
                             std::to_string(size) + " bytes, more than the limit of " + Mib(Limits().maxDocumentBytes);
    LogJob(t_Upload.job, PAPPL_LOGLEVEL_ERROR, "%s", line.c_str());
}

}  // namespace

void StartUploadCount(pappl_job_t* job, const char* file) { t_Upload = UploadCount{true, file, 0, job}; }

void EndUploadCount() { t_Upload = UploadCount{}; }

bool CountingUpload() { return t_Upload.active; }

bool AdmitUploadRead(http_t* http) {
    if (t_Upload.bytes != 0) return true;
    const off_t announced = httpGetLength2(http);
    if (announced <= Limits().maxDocumentBytes) return true;
    Refuse(announced, true);
    return false;
}

bool CountUploadRead(ssize_t got) {
    if (got <= 0) return true;
    t_Upload.bytes += got;
    if (t_Upload.bytes <= Limits().maxDocumentBytes) return true;
    Refuse(t_Upload.bytes, false);
    return false;
}
