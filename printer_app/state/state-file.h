// The application's state file (state-file.cpp): saved through a new file
// that is synced and renamed over it, the state before kept as
// "<path>.bak", and no save made while a document is copied.
#pragma once

#include <pappl/pappl.h>

#include <string>

// The save callback; its data is the path (a std::string).
bool SaveStateAtomically(pappl_system_t* system, void* data);
std::string BackupStatePath(const std::string& path);

// Makes `path` the process's state file (it must live as long as the
// process), and removes what saves a stopped process never finished left
// beside it.
void UseStateFile(const std::string& path);

// True when `path` is a regular file with something in it.
bool StateHasContent(const std::string& path);

// Saves the state to the process's state file now.
bool SaveStateNow(pappl_system_t* system);

// A copy of an arriving document, during which no save is made (PAPPL's
// save and copy take their locks in opposite orders); held while the
// returned object lives. A save that found one running is made by
// SaveIfPending, which the main loop calls every second.
class DocumentCopyHold {
public:
    DocumentCopyHold();
    ~DocumentCopyHold();
    DocumentCopyHold(const DocumentCopyHold&) = delete;
    DocumentCopyHold& operator=(const DocumentCopyHold&) = delete;
};
DocumentCopyHold HoldDocumentCopy();

// While it lives, the copy this thread holds (if any) lets saves be made:
// for where the copy waits for the client's next bytes, holding none of
// PAPPL's locks.
class DocumentCopyPause {
public:
    DocumentCopyPause();
    ~DocumentCopyPause();
    DocumentCopyPause(const DocumentCopyPause&) = delete;
    DocumentCopyPause& operator=(const DocumentCopyPause&) = delete;

private:
    bool paused_ = false;
};
// Whether this thread holds a document copy (cheap: a thread-local flag).
bool HoldsDocumentCopy();
void SaveIfPending(pappl_system_t* system);
