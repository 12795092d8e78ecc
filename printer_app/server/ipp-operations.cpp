// The IPP operation callback: the application's answers to operations
// PAPPL does not handle itself (PAPPL calls the callback for those alone).
// Each hook looks at the request and either answers it (true) or leaves it
// to the next hook (false); one no hook answers is unsupported.
#include "server/ipp-operations.h"

namespace {

constexpr OperationHook kHooks[] = {
    AnswerCancelMyJobs,
};

}  // namespace

bool HandleOperation(pappl_client_t* client, void* /*data*/) {
    for (OperationHook hook : kHooks) {
        if (hook(client)) return true;
    }
    return false;
}
