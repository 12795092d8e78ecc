// What was read of the job, kept for sending it again after a dropped
// connection: a job file is read again where it lies; the filter's output
// on standard input goes to an unnamed temporary file (mode 0600, in
// TMPDIR, gone with the backend whatever happens), up to kMaxKeptBytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "unique-handle.h"

namespace zxsocket {

// The most of a job from standard input kept for sending it again.
inline constexpr std::uint64_t kMaxKeptBytes = std::uint64_t{1} << 30;

class JobKeeper {
public:
    // A job file: `file` (not owned) is read again.
    static JobKeeper ForFile(int file);
    // Standard input: kept in a new unnamed file in TMPDIR (or /tmp). When
    // that cannot be made, `error` says why and nothing is kept.
    static JobKeeper ForStream(std::string& error);

    // Keeps the next bytes of the job (nothing for a job file). False
    // (with `error`) once they can no longer be kept: the job is too large
    // or the file cannot be written; nothing is kept from then on.
    bool Keep(std::string_view bytes, std::string& error);

    // True while every byte so far can be read again.
    bool kept() const { return fd_ >= 0; }

    // Reads up to `size` bytes at `offset` into `out`. False on a read
    // error or past the end.
    [[nodiscard]] bool ReadAt(std::uint64_t offset, std::size_t size, std::string& out) const;

private:
    UniqueFd own_;           // the temporary file, when there is one
    int fd_ = -1;            // where the bytes are read again
    std::uint64_t size_ = 0; // bytes kept in the temporary file
    bool isFile_ = false;
};

}  // namespace zxsocket
