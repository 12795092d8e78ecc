// Helpers of the backend's tests: the backend program, a printer simulator
// for it, small jobs made by zxfilter, and a scheduler's printer and job
// attributes read over IPP.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cups-scheduler.h"
#include "filter-fixture.h"
#include "simulated-printer.h"

std::string BackendPath();
std::string SimulatorPath();

// The zxsocket URI of `printer`.
std::string BackendUri(const SimulatedPrinter& printer);

// The scheduler's private backend directory gets zxsocket beside the
// system's backends (it is a link to them when the scheduler starts).
void InstallBackend(const Scheduler& scheduler);

// Adds `queue` with the device URI `uri` and the bundled model's PPD.
void AddBackendQueue(const Scheduler& scheduler, const std::string& queue, const std::string& uri);

// Attributes over IPP, each as ippAttributeString gives it (values joined
// by commas); an empty map when the scheduler did not answer.
std::map<std::string, std::string> PrinterAttributes(const Scheduler& scheduler, const std::string& queue);
std::map<std::string, std::string> JobAttributes(const Scheduler& scheduler, const std::string& jobId);

// True when the queue's printer-state-reasons list `reason`.
bool QueueHasReason(const Scheduler& scheduler, const std::string& queue, const std::string& reason);
