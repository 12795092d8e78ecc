// The output directory: every whole job as DIR/job-NNNN.prn. A job is
// streamed to a temporary file in the directory (created exclusively, mode
// 0600) while it is read, and appears under its name only when whole: it is
// cut to the job's length, synced and linked to the first free number,
// never over an existing file. The temporary file goes on every other path.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "socket-input.h"
#include "unique-handle.h"

// The temporary file of one job being read.
class JobFile : public ByteTap {
public:
    // Largest job kept.
    static constexpr uint64_t kMaxBytes = uint64_t{4} << 30;

    JobFile(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
    ~JobFile() override;
    JobFile(const JobFile&) = delete;
    JobFile& operator=(const JobFile&) = delete;

    // Appends; throws OutputError when the file cannot take it.
    void Take(const uint8_t* bytes, std::size_t size) override;

private:
    friend class JobStore;
    UniqueFd fd_;
    std::string path_;  // "" once linked to its name and unlinked
    uint64_t written_ = 0;
};

// What a commit gives: the job's file name, or why it failed.
struct StoredJob {
    std::string path;
    std::string error;  // "" when stored
};

class JobStore {
public:
    explicit JobStore(std::string dir) : dir_(std::move(dir)) {}

    // Checks that the directory can take files; returns why not, or "".
    [[nodiscard]] std::string Check() const;

    // A new temporary file, or null with `error` set.
    [[nodiscard]] std::unique_ptr<JobFile> Create(std::string& error) const;

    // Makes the first `length` bytes of `file` the next job-NNNN.prn.
    [[nodiscard]] StoredJob Commit(JobFile& file, uint64_t length);

private:
    const std::string dir_;
    std::mutex mutex_;
    uint64_t next_ = 1;
};
