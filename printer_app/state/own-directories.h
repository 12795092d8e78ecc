// The directories the server keeps its jobs and state in are its user's
// alone: the service runs in the group that owns printer devices, which
// has no business with job names, documents or the state.
#pragma once

#include <string>
#include <vector>

// Makes the spool directory, the temporary directory when it lies inside
// it, and the state file's directory, each mode 0700 where missing, and
// takes the group's and others' bits off those that are the application's
// own (see own-directories.cpp). Returns what a log should say: one line
// for each directory changed or left open to others.
[[nodiscard]] std::vector<std::string> PrepareOwnDirectories(const std::string& spoolDir, const std::string& tempDir,
                                                             const std::string& statePath);
