// The server's device settings, the registry of our open devices and the
// schemes registered in place of PAPPL's. PAPPL 1.3.1 keeps the scheme
// registered last for a name, so ours replace its file and socket schemes.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

#include "devices/device-base.h"
#include "devices/device-job.h"

namespace {

// No lock guards these settings: SetupDevices fills them before it registers the schemes, and the
// devices read them through Devices().
DeviceSettings g_Settings;

std::mutex g_Lock;  // guards g_Open
// Owns each device from AdoptDevice to CloseOwnDevice; PAPPL's device data holds only a raw
// pointer to the same object.
std::map<pappl_device_t*, std::unique_ptr<OwnDevice>> g_Open;

// The real path of each ':'-separated directory in `text`.
std::string ParseDirectories(std::string_view text, std::vector<std::string>& dirs) {
    while (!text.empty()) {
        std::size_t end = text.find(':');
        std::string dir(text.substr(0, end));
        // Without another ':' the substr above took all that was left, and the empty view ends the
        // loop. "/a::/b" gives "/a" and "/b": the empty entry between is skipped.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (dir.empty()) continue;
        if (dir.front() != '/') return "Bad file-directories entry \"" + dir + "\": not an absolute path";
        char real[PATH_MAX];
        struct stat info {};
        // Symlinks must be resolved here, since OpenAllowedDirectory compares these roots with the
        // real path of the directory it opened.
        if (::realpath(dir.c_str(), real) == nullptr || ::stat(real, &info) != 0) {
            return "Bad file-directories entry \"" + dir + "\": " + std::strerror(errno);
        }
        if (!S_ISDIR(info.st_mode)) return "Bad file-directories entry \"" + dir + "\": not a directory";
        // OpenAllowedDirectory expects a '/' right after the root, so a root is kept without one
        // at its end; "/" alone stays.
        std::string path = real;
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        dirs.push_back(path);
    }
    return {};
}

}  // namespace

const DeviceSettings& Devices() { return g_Settings; }

// Options come first and schemes last: a bad option returns its message before any scheme is
// registered.
std::string SetupDevices(int numOptions, cups_option_t* options) {
    if (const char* dirs = cupsGetOption("file-directories", numOptions, options)) {
        if (std::string error = ParseDirectories(dirs, g_Settings.fileDirectories); !error.empty()) return error;
    }
    struct Seconds {
        const char* option;
        long max;
        std::chrono::seconds* value;
    };
    for (const Seconds& setting : {Seconds{"device-retry-seconds", 86400, &g_Settings.retryTime},
                                   Seconds{"device-stall-seconds", 3600, &g_Settings.stallTime},
                                   Seconds{"status-interval", 3600, &g_Settings.statusInterval}}) {
        const char* text = cupsGetOption(setting.option, numOptions, options);
        // An option not given leaves the setting at its default.
        if (text == nullptr) continue;
        char* end = nullptr;
        // strtol tells of an overflow only through errno, so it is cleared first. "30s" fails
        // because `end` stops at the 's'; an empty text needs its own test, as `end` then also
        // points at the terminator.
        errno = 0;
        long value = std::strtol(text, &end, 10);
        if (*text == '\0' || *end != '\0' || errno != 0 || value < 0 || value > setting.max) {
            return std::string("Bad ") + setting.option + " value \"" + text + "\" (0 to " +
                   std::to_string(setting.max) + ")";
        }
        *setting.value = std::chrono::seconds(value);
    }
    if (const char* text = cupsGetOption("status-monitoring", numOptions, options)) {
        std::string_view value(text);
        if (value != "on" && value != "off") {
            return std::string("Bad status-monitoring value \"") + text + "\" (on or off)";
        }
        g_Settings.statusMonitoring = value == "on";
    }
    // A file size limit makes a file device's write fail, which ends the
    // job with the reason, instead of ending the server.
    std::signal(SIGXFSZ, SIG_IGN);
    papplDeviceAddScheme("file", PAPPL_DEVTYPE_FILE, nullptr, OpenFileDevice, CloseOwnDevice, ReadNothing,
                         WriteOwnDevice, nullptr, nullptr);
    papplDeviceAddScheme("socket", PAPPL_DEVTYPE_SOCKET, nullptr, OpenSocketDevice, CloseOwnDevice, ReadNothing,
                         WriteOwnDevice, nullptr, nullptr);
    return {};
}

// The raw pointer is taken before the move, which leaves `owned` empty.
void AdoptDevice(pappl_device_t* device, std::unique_ptr<OwnDevice> owned) {
    papplDeviceSetData(device, owned.get());
    std::lock_guard guard(g_Lock);
    g_Open[device] = std::move(owned);
}

// The lock covers the lookup only: the pointer returned is good until CloseOwnDevice runs for this
// device. Null means the device is not one of ours.
OwnDevice* FindOwnDevice(pappl_device_t* device) {
    std::lock_guard guard(g_Lock);
    auto found = g_Open.find(device);
    return found != g_Open.end() ? found->second.get() : nullptr;
}

// The entry leaves the map under the lock, but the device is destroyed at the end of the function,
// after the lock is released, so its cleanup (a file device removes its part file) holds up no
// other device. A second close finds nothing and returns.
void CloseOwnDevice(pappl_device_t* device) {
    std::unique_ptr<OwnDevice> closing;
    {
        std::lock_guard guard(g_Lock);
        auto found = g_Open.find(device);
        if (found == g_Open.end()) return;
        closing = std::move(found->second);
        g_Open.erase(found);
    }
    papplDeviceSetData(device, nullptr);
}

// Goes by the device data instead of the map, so a write takes no lock.
ssize_t WriteOwnDevice(pappl_device_t* device, const void* buffer, std::size_t bytes) {
    auto* owned = static_cast<OwnDevice*>(papplDeviceGetData(device));
    return owned != nullptr ? owned->Write(buffer, bytes) : -1;
}

// The socket device reads its printer's replies on its own connection, so reads through PAPPL
// always fail.
ssize_t ReadNothing(pappl_device_t* /*device*/, void* /*buffer*/, std::size_t /*bytes*/) { return -1; }

// For a device that is not ours "" means success, so the job code may call this for any scheme.
std::string DeviceStartJob(pappl_device_t* device, pappl_job_t* job) {
    OwnDevice* owned = FindOwnDevice(device);
    return owned != nullptr ? owned->BeginJob(job) : std::string();
}

bool DeviceCountsPages(pappl_device_t* device) {
    OwnDevice* owned = FindOwnDevice(device);
    return owned != nullptr && owned->CountsPages();
}

std::string DeviceFinishJob(pappl_device_t* device, bool keep) {
    OwnDevice* owned = FindOwnDevice(device);
    return owned != nullptr ? owned->EndJob(keep) : std::string();
}

// A null job counts as not cancelled.
bool JobCancelled(pappl_job_t* job) { return job != nullptr && papplJobIsCanceled(job); }
