// The queue's defaults as the scheduler lists them to its clients. lp (and
// every client that prints through libcups's destinations) copies each of
// them into the job it sends, so that the filter cannot tell a listed
// default in its options from a choice of the job without the list.
#pragma once

#include <string>
#include <vector>

#include "job-option.h"

// Every "<name>-default" the scheduler lists for the queue, name without
// "-default", in the order listed (a default an administrator set for a
// standard attribute comes before the one the scheduler derives from the
// PPD: then the name is listed twice).
struct QueueDefaultList {
    bool known = false;  // the scheduler answered
    std::vector<JobOption> listed;
};

// Asks the scheduler of this job (CUPS_SERVER, IPP_PORT and PRINTER, as
// cupsd sets them for its filters) for the queue's defaults, with a bounded
// wait. Unknown when the scheduler cannot be asked.
QueueDefaultList QueueDefaults();
