// The bounds of one job; see job-limits.h.
#include "jobs/job-limits.h"

JobLimits& Limits() {
    static JobLimits limits;
    return limits;
}
