// The largest document a client may send (-o max-document-mib): PAPPL 1.3.1
// copies a document of any size into the spool. document-size-guard.cpp
// counts the bytes of each upload PAPPL copies and refuses one over the
// limit; the answer to the request is then the refusal.
#pragma once

#include <pappl/pappl.h>

#include <string>

// Whether this thread's upload was refused for its size: then `message`
// says so, and the request's answer is client-error-request-entity-too-large.
// Forgets the refusal and ends the count of this thread's upload.
[[nodiscard]] bool TakeUploadRefusal(std::string& message);
