// The largest document a client may send (-o max-document-mib): PAPPL 1.3.1
// copies a document of any size into the spool. Each upload PAPPL copies
// is counted on its client's thread, and one over the limit is refused
// (request-refusal.h): its spool file goes, and the read that brought it
// past the limit fails (upload-limit.cpp).
#pragma once

#include <pappl/pappl.h>

#include <sys/types.h>

// Starts the count of this thread's upload of `job`'s document into the
// spool file `file`.
void StartUploadCount(pappl_job_t* job, const char* file);

// Ends the count of this thread's upload (its request is answered).
void EndUploadCount();

// Whether this thread's upload is counted.
bool CountingUpload();

// Before a read of the upload from `http`: false, with the upload refused,
// when the upload says it is larger than the limit (Content-Length).
[[nodiscard]] bool AdmitUploadRead(http_t* http);

// After a read of `got` bytes of the upload: false, with the upload
// refused, when it grew past the limit.
[[nodiscard]] bool CountUploadRead(ssize_t got);
