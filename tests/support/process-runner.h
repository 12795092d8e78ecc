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
};

struct RunOptions {
    std::string argv0;                                     // program name to pass; the path when empty
    std::map<std::string, std::optional<std::string>> env; // set (value) or unset (nullopt)
    std::string input;                                     // bytes for standard input
    std::string cwd;                                       // working directory; inherited when empty
};

// Starts `path` with `args` (not including the program name), feeds it
// `options.input` and waits for it.
RunResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                     const RunOptions& options = {});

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
