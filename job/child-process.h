// Child programs of a job (Ghostscript, zxfilter): started with fork and
// execve, never through a shell, and waited for.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>
#include <vector>

// A child program: argument vector (program name first), environment, and
// the descriptors that become its standard input, output and error (-1:
// inherit).
struct ChildSpec {
    std::string path;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int stdinFd = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
};

// The process's environment, one "NAME=value" entry each.
std::vector<std::string> CurrentEnvironment();

// Sets `name` to `value` in `env`, replacing an entry of that name.
void SetEnvEntry(std::vector<std::string>& env, const std::string& name, const std::string& value);

// Removes the entry `name` from `env`.
void RemoveEnvEntry(std::vector<std::string>& env, const std::string& name);

// Starts `spec`. Returns its process id, or -1 with `error` set when it
// could not be started (also when execve fails). SIGTERM is held while the
// child is made, so a handler that reads `slot` always sees the new id.
[[nodiscard]] pid_t StartChild(const ChildSpec& spec, std::string& error, std::atomic<pid_t>* slot);

// Waits for `pid`. Returns its exit status, or 128 + the signal that ended it.
int WaitChild(pid_t pid);

// Finds `name` in the directories of PATH (a name containing '/' is taken
// as it is). Returns an empty string when no executable file has the name.
std::string FindProgram(const std::string& name);
