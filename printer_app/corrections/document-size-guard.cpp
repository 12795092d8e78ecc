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
// client-error-request-entity-too-large (the count and the refusal:
// server/upload-limit.h). Checked against PAPPL 1.3.1; it can go when PAPPL
// bounds documents itself. These definitions must be part of the program,
// not of a library.
#include <pappl/pappl.h>

#include <cerrno>

#include "corrections/library-next.h"
#include "server/upload-limit.h"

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
        StartUploadCount(job, fname);
    }
    return fd;
}

extern "C" ssize_t httpRead2(http_t* http, char* buffer, size_t length) {
    using Read = ssize_t (*)(http_t*, char*, size_t);
    static const auto next = LibraryNext<Read>("httpRead2");
    if (next == nullptr) return -1;
    if (!CountingUpload() || !InsidePappl(__builtin_return_address(0))) return next(http, buffer, length);
    if (!AdmitUploadRead(http)) return -1;
    const ssize_t got = next(http, buffer, length);
    return CountUploadRead(got) ? got : -1;
}
