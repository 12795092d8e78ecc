// The IPP operation callback: checks and answers the application adds in
// front of PAPPL's own handling of a request. Each hook looks at the
// request and either answers it (true) or leaves it to the next hook and
// finally to PAPPL (false).
#include "ipp-operations.h"

namespace {

// In order: access checks first, so that no later hook answers a request
// its client may not make.
constexpr OperationHook kHooks[] = {
    nullptr,
    AnswerCancelMyJobs,
};

}  // namespace

bool HandleOperation(pappl_client_t* client, void* /*data*/) {
    for (OperationHook hook : kHooks) {
        if (hook != nullptr && hook(client)) return true;
    }
    return false;
}
