// A refusal of the request a client thread handles, until it is answered.
#include "server/request-refusal.h"

#include <utility>

namespace {

struct Refusal {
    bool refused = false;
    ipp_status_t status = IPP_STATUS_OK;
    std::string message;
};
thread_local Refusal t_Refusal;

}  // namespace

void RefuseThisRequest(ipp_status_t status, std::string message) {
    t_Refusal = Refusal{true, status, std::move(message)};
}

bool TakeRequestRefusal(ipp_status_t& status, std::string& message) {
    if (!t_Refusal.refused) return false;
    status = t_Refusal.status;
    message = std::move(t_Refusal.message);
    t_Refusal = Refusal{};
    return true;
}
