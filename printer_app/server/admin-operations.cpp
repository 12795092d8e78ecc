// The operations of an administrator; see admin-operations.h.
#include "server/admin-operations.h"

namespace {

// Tells whether an IPP operation is in a fixed table, by a linear search from the front. An
// operation missing from the table gives false, so a further one counts as administrative only
// once it is added here.
constexpr ipp_op_t kAdminOperations[] = {
    IPP_OP_DISABLE_PRINTER,      IPP_OP_ENABLE_PRINTER,
    IPP_OP_PAUSE_PRINTER,        IPP_OP_PAUSE_PRINTER_AFTER_CURRENT_JOB,
    IPP_OP_RESUME_PRINTER,       IPP_OP_HOLD_NEW_JOBS,
    IPP_OP_RELEASE_HELD_NEW_JOBS, IPP_OP_RESTART_PRINTER,
    IPP_OP_SHUTDOWN_PRINTER,     IPP_OP_STARTUP_PRINTER,
    IPP_OP_CUPS_SET_DEFAULT,     IPP_OP_CUPS_ACCEPT_JOBS,
    IPP_OP_CUPS_REJECT_JOBS,
};

}  // namespace

bool IsAdminOperation(ipp_op_t operation) {
    for (ipp_op_t admin : kAdminOperations) {
        if (admin == operation) return true;
    }
    return false;
}
