// The largest document a client may send (-o max-document-mib): PAPPL 1.3.1
// copies a document of any size into the spool. document-size-guard.cpp
// counts the bytes of each upload PAPPL copies and refuses one over the
// limit (request-refusal.h).
#pragma once

#include <pappl/pappl.h>


// Ends the count of this thread's upload (its request is answered).
void EndUploadCount();
