// A request refused by a correction of PAPPL deep inside PAPPL's handling
// of it (document-size-guard.cpp, job-quota-guard.cpp): PAPPL answers with
// its own status for the failure it sees, which the answer's guard
// (job-privacy-guard.cpp) replaces with the refusal's.
#pragma once

#include <pappl/pappl.h>

#include <string>

// Refuses the request this thread handles with `status` and `message`.
void RefuseThisRequest(ipp_status_t status, std::string message);

// The refusal of this thread's request, if any, taken (forgotten here).
[[nodiscard]] bool TakeRequestRefusal(ipp_status_t& status, std::string& message);
