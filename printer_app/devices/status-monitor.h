// The status poll of idle printers: every status-interval seconds, each
// socket:// printer with no job is asked for its status over a connection
// of its own (PJL INFO, no job), so that a printer out of paper, jammed,
// with its door open or low on toner shows so before anyone prints, and a
// printer that cannot be reached shows offline. A printer that does not
// answer is left alone (device-status.h); one that cannot be reached is
// asked less often, up to every kMaxPollBackoff.
#pragma once

#include <pappl/pappl.h>

#include <chrono>
#include <string>

inline constexpr std::chrono::minutes kMaxPollBackoff{5};

// Starts the poll for `system` (nothing when `interval` is 0).
void StartStatusMonitor(pappl_system_t* system, std::chrono::seconds interval);

// A job wants the printer at `uri` (true from its start to its end): a
// printer that takes one connection at a time must not be held by a poll
// then, so a poll of it in flight ends at once, its answer dropped, and
// none starts.
void JobWantsPrinter(const std::string& uri, bool wants);
