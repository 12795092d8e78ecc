// The system callback (system-setup.cpp): where the state file, spool
// directory and log are, which port and addresses the application listens
// on, and its drivers.
#pragma once

#include <pappl/pappl.h>

// The system callback of the main loop; `context` is the drivers
// (std::vector<pappl_pr_driver_t>).
pappl_system_t* CreateSystem(int numOptions, cups_option_t* options, void* context);
