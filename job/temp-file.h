// The job's temporary files: created exclusively with mode 0600, never
// through a symlink, and removed by their owner on every path.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <utility>

// A file the job created, removed when its owner goes away.
class TempFile {
public:
    TempFile() = default;
    explicit TempFile(std::string path) : path_(std::move(path)) {}
    TempFile(TempFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();
    const std::string& path() const { return path_; }
    explicit operator bool() const { return !path_.empty(); }

private:
    std::string path_;
};

// The directory for the job's files: TMPDIR when set and not empty, else /tmp.
std::string TempDirectory();

// Creates a new file "<dir>/<stem>XXXXXX" exclusively with mode 0600 and
// writes `contents` to it. Returns the owner, empty (with `error` set) on
// failure.
[[nodiscard]] TempFile WriteTempFile(const std::string& dir, std::string_view stem, std::string_view contents,
                                     std::string& error);

// Copies everything readable from `fd` into a new exclusive 0600 file in
// `dir`. Returns the owner, empty (with `error` set) on failure or when
// `cancelled` is raised.
[[nodiscard]] TempFile SpoolToTempFile(int fd, const std::string& dir, std::string& error,
                                       const std::atomic<bool>& cancelled);
