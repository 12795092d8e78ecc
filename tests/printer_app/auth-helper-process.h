// A private zxprinter-auth for the tests: its socket in a directory of its
// own, started and waited for until it listens, stopped at the end.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "process-runner.h"

class AuthHelperProcess {
public:
    // More options (--admin-group, --service, --allow-user), set before Start.
    std::vector<std::string> options;

    // Starts the helper and waits until it listens. Returns "" or why not.
    std::string Start();
    // The helper's socket.
    std::string Socket() const { return dir_ / "auth.sock"; }
    const std::string& Dir() const { return dir_.path(); }
    // What it has logged so far.
    std::string Log() const;

private:
    TempDir dir_;
    std::unique_ptr<RunningProgram> process_;
};

// Connects to the local socket `path`; -1 on failure.
int ConnectLocal(const std::string& path);

// Sends `request` on `fd`, closes its sending side, and returns all the
// helper answered before it closed ("" for no answer).
std::string Exchange(int fd, const std::string& request);
