// The file:// device: a directory the administrator allowed (server option
// file-directories) gets one new file per job, "<job id>-<job name>.prn",
// the name cut to kMaxNameBytes and made of letters, digits, '.', '-' and
// '_' only. The job is written to a hidden ".<id>-<name>.<pid>-<n>.partial"
// file, created exclusively with mode 0600 and never through a symlink,
// and given its name only when the job is whole (or was cancelled and
// zxfilter ended it well-formed); the name is linked, so an existing file
// is never replaced (a taken name gets "-2", "-3", ...). Any other end
// removes the file.
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "devices/device-base.h"
#include "log/app-log.h"
#include "unique-handle.h"

namespace {

constexpr std::size_t kMaxNameBytes = 64;  // of the job name in a file name
constexpr int kMaxNameTries = 100;         // "-2" ... before giving up

std::atomic<unsigned> g_PartCounter{0};

// The job name as a file name part: runs of other bytes become one '_'.
std::string SafeName(std::string_view name) {
    std::string safe;
    for (char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                     c == '-' || c == '_';
        if (plain) {
            safe += c;
        } else if (safe.empty() || safe.back() != '_') {
            safe += '_';
        }
        if (safe.size() >= kMaxNameBytes) break;
    }
    if (safe.empty() || safe == "_") return "job";
    return safe;
}

// The path of a file: URI ("" with `error` set when it has none).
std::string FileUriPath(const std::string& uri, std::string& error) {
    char scheme[32], user[256], host[256], resource[PATH_MAX];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user, host,
                        sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK ||
        resource[0] != '/') {
        error = "The device URI " + uri + " names no directory";
        return {};
    }
    std::string path = resource;
    if (std::size_t query = path.find('?'); query != std::string::npos) path.resize(query);
    return path;
}

// Opens the directory `path` and checks that it is, or lies below, one of
// the allowed directories. Returns the descriptor (-1 with `error` set).
int OpenAllowedDirectory(const std::string& path, std::string& error) {
    const std::vector<std::string>& allowed = Devices().fileDirectories;
    if (allowed.empty()) {
        error = "file:// printers are off: the server was started without -o file-directories";
        return -1;
    }
    UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        error = "The directory " + path + " cannot be opened: " + std::strerror(errno) +
                (errno == ENOTDIR ? " (file:// printers write to a directory)" : "");
        return -1;
    }
    // The check is on the directory opened, wherever its path led.
    char real[PATH_MAX];
    std::string self = "/proc/self/fd/" + std::to_string(dir.get());
    ssize_t length = ::readlink(self.c_str(), real, sizeof real - 1);
    if (length <= 0) {
        error = "The directory " + path + " cannot be checked: " + std::strerror(errno);
        return -1;
    }
    std::string_view opened(real, static_cast<std::size_t>(length));
    for (const std::string& root : allowed) {
        if (opened == root || root == "/" ||
            (opened.starts_with(root) && opened.size() > root.size() && opened[root.size()] == '/')) {
            return dir.release();
        }
    }
    error = "The directory " + path + " is not one file:// printers may write to (the server's -o file-directories)";
    return -1;
}

class FileDevice final : public OwnDevice {
public:
    FileDevice(std::string path, std::string uriError) : path_(std::move(path)), uriError_(std::move(uriError)) {}
    ~FileDevice() override { Discard(); }

    std::string BeginJob(pappl_job_t* job) override {
        job_ = job;
        if (!uriError_.empty()) return uriError_;
        std::string error;
        dir_.reset(OpenAllowedDirectory(path_, error));
        if (!dir_) return error;
        const char* name = papplJobGetName(job);
        stem_ = std::to_string(papplJobGetID(job)) + "-" + SafeName(name != nullptr ? name : "");
        for (int tries = 0; tries < kMaxNameTries && !file_; ++tries) {
            part_ = "." + stem_ + "." + std::to_string(::getpid()) + "-" + std::to_string(g_PartCounter++) + ".partial";
            file_.reset(::openat(dir_.get(), part_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!file_ && errno != EEXIST) break;
        }
        if (!file_) {
            part_.clear();
            return "Unable to create the job's file in " + path_ + ": " + std::strerror(errno);
        }
        return {};
    }

    ssize_t Write(const void* bytes, std::size_t size) override {
        if (!file_ || !error_.empty()) return -1;
        const char* at = static_cast<const char*>(bytes);
        for (std::size_t left = size; left > 0;) {
            ssize_t done = ::write(file_.get(), at, left);
            if (done < 0 && errno == EINTR) continue;
            if (done <= 0) {
                error_ = "Unable to write the job to " + path_ + ": " + std::strerror(done < 0 ? errno : ENOSPC);
                LogJob(job_, PAPPL_LOGLEVEL_ERROR, "%s", error_.c_str());
                return -1;
            }
            at += done;
            left -= static_cast<std::size_t>(done);
            written_ += static_cast<std::size_t>(done);
        }
        return static_cast<ssize_t>(size);
    }

    std::string EndJob(bool keep) override {
        if (!file_) return error_;
        if (keep && error_.empty() && written_ > 0) {
            if (::fsync(file_.get()) != 0 || file_.reset() != 0) {
                error_ = "Unable to write the job to " + path_ + ": " + std::strerror(errno);
            } else if (std::string name = Publish(); !name.empty()) {
                LogJob(job_, PAPPL_LOGLEVEL_INFO, "The job is in %s/%s", path_.c_str(), name.c_str());
                return {};
            }
        }
        Discard();
        return error_;
    }

private:
    // Links the part file under its job name (never over another file) and
    // removes the part name. Returns the name, "" with error_ set.
    std::string Publish() {
        for (int tries = 0; tries < kMaxNameTries; ++tries) {
            std::string name = stem_ + (tries == 0 ? "" : "-" + std::to_string(tries + 1)) + ".prn";
            if (::linkat(dir_.get(), part_.c_str(), dir_.get(), name.c_str(), 0) == 0) {
                ::unlinkat(dir_.get(), part_.c_str(), 0);
                part_.clear();
                ::fsync(dir_.get());
                return name;
            }
            if (errno != EEXIST) break;
        }
        error_ = "Unable to name the job's file in " + path_ + ": " + std::strerror(errno);
        return {};
    }

    // Removes the part file.
    void Discard() {
        file_.reset();
        if (!part_.empty() && dir_) ::unlinkat(dir_.get(), part_.c_str(), 0);
        part_.clear();
    }

    std::string path_, uriError_;
    pappl_job_t* job_ = nullptr;
    UniqueFd dir_, file_;
    std::string stem_, part_;  // "<id>-<name>"; the hidden name while it is written
    std::size_t written_ = 0;
    std::string error_;
};

}  // namespace

bool OpenFileDevice(pappl_device_t* device, const char* uri, const char* /*name*/) {
    // Nothing is checked or created before a job starts: a device that
    // cannot take a job then ends that job with a clear message (PAPPL
    // would retry a failed open for ever with the queue paused).
    std::string error;
    std::string path = FileUriPath(uri, error);
    AdoptDevice(device, std::make_unique<FileDevice>(path, error));
    return true;
}
