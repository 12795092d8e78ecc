// A page file: one spooled page of the raster stream, held in /tmp until the
// next page begins or the job ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "unique-handle.h"

class PageFile {
public:
    // Creates page file `number` of this process exclusively (never through
    // an existing file or link), mode 0600. Check ok() for the result.
    explicit PageFile(uint64_t number);
    ~PageFile();  // removes the file if it is still there
    PageFile(const PageFile&) = delete;
    PageFile& operator=(const PageFile&) = delete;

    bool ok() const { return static_cast<bool>(fd_); }
    const std::string& path() const { return path_; }
    int createError() const { return createError_; }

    // Appends bytes. Returns false once a write to the file has failed; from
    // then on nothing more is written to it.
    bool Write(const void* data, std::size_t size);

    // Writes out what is buffered. Returns false when a write failed.
    bool Flush();

    // Sends the file's contents to standard output, then closes and removes
    // it. A short write is noted in the debug log and ends the copy.
    void SendAndRemove();

private:
    void Remove();

    std::string path_;
    UniqueFd fd_;
    int createError_ = 0;
    bool failed_ = false;
    std::vector<uint8_t> buffer_;
};
