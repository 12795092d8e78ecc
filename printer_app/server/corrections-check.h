// The check, as the server starts, that the program's corrections of
// PAPPL and libcups are in effect. The corrections' fenced room makes it
// (corrections/start-check-system.cpp); the server calls it right after
// PAPPL made the system, before the system runs.
#pragma once

#include <pappl/pappl.h>

#include <optional>
#include <string>

// Nothing when every correction is in effect with the PAPPL and libcups
// this process runs with; otherwise the one line (without the program's
// name) that says which is not, and why.
[[nodiscard]] std::optional<std::string> CheckCorrectionsAtStart(pappl_system_t* system);
