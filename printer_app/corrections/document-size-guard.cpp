// The size of a document a client sends is bounded. PAPPL 1.3.1 copies a
// Print-Job's or Send-Document's document into the spool however large it
// is (one client filled the disk with held jobs). The program defines
// PAPPL's papplJobOpenFile and libcups's httpRead2 and passes each call on
// to the library's: the spool file PAPPL opens for writing on a client's
// thread starts a count of that thread's upload, and PAPPL's reads of it
// are counted. An upload that says it is larger (Content-Length) or grows
// larger than the limit is refused before its bytes are written: the read
// fails, PAPPL ends the job (aborted) and discards the rest of the body,
// the partial spool file is removed, and the answer is
// client-error-request-entity-too-large (request-refusal.h). Checked against PAPPL 1.3.1; it
// can go when PAPPL bounds documents itself. These definitions must be part
// of the program, not of a library.
#include "corrections/document-size-guard.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "corrections/library-next.h"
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

void EndUploadCount() { t_Upload = UploadCount{}; }

extern "C" int papplJobOpenFile(pappl_job_t* job, char* fname, size_t fnamesize, const char* directory,
                                const char* ext, const char* mode) {
    using Open = int (*)(pappl_job_t*, char*, size_t, const char*, const char*, const char*);
    static const auto next = LibraryNext<Open>("papplJobOpenFile");
    if (next == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    const int fd = next(job, fname, fnamesize, directory, ext, mode);
    // PAPPL's copy of an upload opens the job's spool file for writing.
    if (fd >= 0 && mode != nullptr && mode[0] == 'w' && fname != nullptr &&
        InsidePappl(__builtin_return_address(0))) {
        t_Upload = UploadCount{true, fname, 0, job};
    }
    return fd;
}

extern "C" ssize_t httpRead2(http_t* http, char* buffer, size_t length) {
    using Read = ssize_t (*)(http_t*, char*, size_t);
    static const auto next = LibraryNext<Read>("httpRead2");
    if (next == nullptr) return -1;
    if (!t_Upload.active || !InsidePappl(__builtin_return_address(0))) return next(http, buffer, length);
    const long long limit = Limits().maxDocumentBytes;
    if (t_Upload.bytes == 0) {
        const off_t announced = httpGetLength2(http);
        if (announced > limit) {
            Refuse(announced, true);
            return -1;
        }
    }
    const ssize_t got = next(http, buffer, length);
    if (got > 0) {
        t_Upload.bytes += got;
        if (t_Upload.bytes > limit) {
            Refuse(t_Upload.bytes, false);
            return -1;
        }
    }
    return got;
}
