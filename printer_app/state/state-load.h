// Loading the state when the server starts (state-load.cpp).
#pragma once

#include <pappl/pappl.h>

#include <string>

// Loads the state file, or its backup when the state file is missing, empty
// or unreadable (logged), ending the jobs the run that wrote it left
// unfinished (job-recovery.h). `path` is the process's state file from now
// on: it must live as long as the process.
void LoadStateOrBackup(pappl_system_t* system, const std::string& path);
