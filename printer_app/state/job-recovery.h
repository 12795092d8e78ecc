// What a server that stopped without finishing its jobs leaves is put right
// when the next one starts (job-recovery.cpp).
#pragma once

#include <pappl/pappl.h>

#include <string>

// Loads the state file `path` as papplSystemLoadState does, after ending
// the jobs the run that wrote it left unfinished: a job that was printing,
// or whose document is gone, is loaded as aborted by the system, with a
// message saying why.
bool LoadStateRecovering(pappl_system_t* system, const std::string& path);

// Once the state is loaded: removes the files a stopped run left (documents
// no active job owns in `spoolDir`, job files of this program's dead
// processes in the temporary directory), starts the queued jobs as soon as
// the server runs, saves every change of the state within a second, and
// counts each new job's sheets.
void PrepareJobs(pappl_system_t* system, const std::string& spoolDir);
