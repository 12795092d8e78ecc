// Runs a program the way a spooler or a user would and captures what it does.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

struct RunResult {
    std::string out;        // standard output, bytes as written
    std::string err;        // standard error
    int status = -1;        // exit status, or -1 when killed by a signal
    int signal = 0;         // the signal that ended it, 0 if it exited
    int pid = 0;            // process id it ran under
};

struct RunOptions {
    std::string argv0;                                     // program name to pass; the path when empty
    std::map<std::string, std::optional<std::string>> env; // set (value) or unset (nullopt)
    std::string input;                                     // bytes for standard input
    std::string cwd;                                       // working directory; inherited when empty
    bool brokenStdout = false;                             // stdout is a pipe nobody reads
};

// Starts `path` with `args` (not including the program name), feeds it
// `options.input` and waits for it.
RunResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                     const RunOptions& options = {});

// A program left running while a test talks to it. Its standard output and
// standard error go to files; standard input is a pipe the test writes.
class RunningProgram {
public:
    RunningProgram(const std::string& path, const std::vector<std::string>& args,
                   const RunOptions& options = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    int pid() const { return pid_; }
    // Writes all of `bytes` to the program's standard input.
    void Write(const std::string& bytes);
    // Bytes written to the input pipe that the program has not read yet.
    int Unread() const;
    // Blocks until the program has read every byte written to its input so
    // far (the input pipe holds one page, so it is writable only when
    // empty). Returns false when that did not happen within `timeoutMs`.
    bool WaitUntilInputRead(int timeoutMs = 30000) const;
    // True once the program catches `signal` with a handler and sleeps.
    bool CatchesAndSleeps(int signal) const;
    void Signal(int signal);
    void CloseInput();
    // Waits for the end and returns what the program did.
    RunResult Wait();

private:
    int pid_ = -1;
    int input_ = -1;
    std::string outPath_;
    std::string errPath_;
    bool waited_ = false;
};

// Reads a whole file; fails the calling test if it cannot.
std::string ReadFileBytes(const std::string& path);

// Writes a whole file, creating parent directories as needed.
void WriteFileBytes(const std::string& path, const std::string& bytes);

// A fresh directory under TMPDIR (or /tmp), removed with its contents when
// the owner goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};
