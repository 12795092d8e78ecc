// The application's own handling of IPP operations PAPPL does not handle.
// (Checks of the operations PAPPL handles are made where PAPPL calls the
// application: the authorisation callback, the corrections of
// ipp-response-guard.cpp, and the privacy of jobs, job-privacy-guard.cpp.)
#pragma once

#include <pappl/pappl.h>

// One check or answer: true when it has answered the request.
using OperationHook = bool (*)(pappl_client_t* client);

// The operation callback PAPPL calls for an operation it does not handle
// (set in the system callback): runs the hooks in their order.
bool HandleOperation(pappl_client_t* client, void* data);

// Cancel-My-Jobs: the requesting user's own jobs are cancelled (PAPPL would
// cancel every user's jobs); ipp-cancel-my-jobs.cpp.
bool AnswerCancelMyJobs(pappl_client_t* client);
