/*
 * Writes each job to a temporary file in the output directory and gives it its job-NNNN.prn name
 * only once it is whole. Create opens the file, Take appends to it, and Commit cuts, syncs and
 * names it. A JobFile removes its path when destroyed, unless Commit has cleared it.
 */
#include "job-store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "job-reader.h"

namespace {

// Names tried past an existing one before giving up.
constexpr unsigned kMaxNameTries = 100000;

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Four digits at least: 7 gives job-0007.prn and 12345 gives job-12345.prn.
std::string JobName(uint64_t number) {
    char name[32];
    std::snprintf(name, sizeof name, "job-%04llu.prn", static_cast<unsigned long long>(number));
    return name;
}

}  // namespace

JobFile::~JobFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

// The size limit is tested before anything is written. A write may take only part of the bytes, so
// the loop goes on from where it stopped.
void JobFile::Take(const uint8_t* bytes, std::size_t size) {
    if (written_ + size > kMaxBytes) throw OutputError("job larger than " + std::to_string(kMaxBytes) + " bytes");
    std::size_t done = 0;
    while (done < size) {
        ssize_t wrote = ::write(fd_.get(), bytes + done, size - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) throw OutputError(Errno("cannot write the job file"));
        done += static_cast<std::size_t>(wrote);
    }
    written_ += size;
}

std::string JobStore::Check() const {
    struct stat info {};
    if (::stat(dir_.c_str(), &info) != 0) return Errno(dir_.c_str());
    if (!S_ISDIR(info.st_mode)) return dir_ + ": not a directory";
    if (::access(dir_.c_str(), W_OK | X_OK) != 0) return Errno(dir_.c_str());
    return "";
}

std::unique_ptr<JobFile> JobStore::Create(std::string& error) const {
    std::string path = dir_ + "/.incoming-XXXXXX";
    // O_CREAT | O_EXCL with mode 0600: never through a link, never a file
    // that was there before.
    int fd = ::mkstemp(path.data());
    if (fd < 0) {
        error = Errno("cannot create a job file");
        return nullptr;
    }
    return std::make_unique<JobFile>(UniqueFd(fd), std::move(path));
}

StoredJob JobStore::Commit(JobFile& file, uint64_t length) {
    if (::ftruncate(file.fd_.get(), static_cast<off_t>(length)) != 0) return {"", Errno("cannot cut the job file")};
    // Synced before it is named, so that a finished name does not stand for data not yet on disk.
    if (::fsync(file.fd_.get()) != 0) return {"", Errno("cannot sync the job file")};
    std::lock_guard lock(mutex_);
    for (unsigned tries = 0; tries < kMaxNameTries; ++tries, ++next_) {
        std::string path = dir_ + "/" + JobName(next_);
        // Unlike a rename, link fails when the name exists, so no earlier job is replaced. With
        // next_ at 1 and job-0001.prn and job-0002.prn there, this job becomes job-0003.prn.
        if (::link(file.path_.c_str(), path.c_str()) != 0) {
            if (errno == EEXIST) continue;
            return {"", Errno("cannot name the job file")};
        }
        // Returning skips the loop's own increment.
        ++next_;
        ::unlink(file.path_.c_str());
        file.path_.clear();
        UniqueFd dir(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // Makes the new name itself durable; a failure here does not undo the stored job.
        if (dir) (void)::fsync(dir.get());
        return {path, ""};
    }
    return {"", "no free job-NNNN.prn name"};
}
