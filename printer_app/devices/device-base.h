// What the application's devices share: the interface the job code reaches
// them through, the registry that tells our devices from PAPPL's, and the
// server's device settings.
#pragma once

#include <pappl/pappl.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// One open device of ours.
class OwnDevice {
public:
    virtual ~OwnDevice() = default;
    // See DeviceStartJob and DeviceFinishJob (device-job.h).
    [[nodiscard]] virtual std::string BeginJob(pappl_job_t* job) = 0;
    [[nodiscard]] virtual std::string EndJob(bool keep) = 0;
    // Writes all of `bytes`; the count, or -1 with the reason kept for
    // EndJob.
    virtual ssize_t Write(const void* bytes, std::size_t size) = 0;
    // See DeviceCountsPages (device-job.h).
    virtual bool CountsPages() const { return false; }
};

// Sets `owned` as the device's data and records it as ours; the close
// callback (CloseOwnDevice) ends it.
void AdoptDevice(pappl_device_t* device, std::unique_ptr<OwnDevice> owned);

// Our device behind `device`, or nullptr for PAPPL's own devices.
OwnDevice* FindOwnDevice(pappl_device_t* device);

// The callbacks every scheme of ours shares.
void CloseOwnDevice(pappl_device_t* device);
ssize_t WriteOwnDevice(pappl_device_t* device, const void* buffer, std::size_t bytes);
ssize_t ReadNothing(pappl_device_t* device, void* buffer, std::size_t bytes);

// The server's device settings, set once before the server starts.
struct DeviceSettings {
    std::vector<std::string> fileDirectories;  // real paths, without a trailing '/'
    std::chrono::seconds retryTime{300};       // how long a job waits for its printer
    std::chrono::seconds stallTime{60};        // how long a cancelled job waits for a printer that stopped reading
    std::chrono::seconds statusInterval{10};   // idle printers' status poll (0: none)
    bool statusMonitoring = true;              // PJL status of socket:// printers (jobs and polls)
};
const DeviceSettings& Devices();

// The open callbacks (device-file.cpp, device-socket.cpp).
bool OpenFileDevice(pappl_device_t* device, const char* uri, const char* name);
bool OpenSocketDevice(pappl_device_t* device, const char* uri, const char* name);

// Whether the job was cancelled; false without a job.
bool JobCancelled(pappl_job_t* job);
