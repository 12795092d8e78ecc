// The application's own handling of IPP requests, in front of PAPPL's.
#pragma once

#include <pappl/pappl.h>

// One check or answer: true when it has answered the request.
using OperationHook = bool (*)(pappl_client_t* client);

// The operation callback PAPPL calls for every IPP request (set in the
// system callback): runs the hooks in their order.
bool HandleOperation(pappl_client_t* client, void* data);
