// The printer the simulator plays: its tray, door, jam and toner, whether
// it is online, what it has printed, and which status it reports. Shared by
// every connection and the control interface; every call is thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "device-status.h"
#include "toner.h"

// The state reported to PJL clients.
struct DeviceReport {
    DeviceStatus status;
    bool online = true;  // false while offline or while printing is stopped

    bool operator==(const DeviceReport&) const = default;
};

class PrinterModel {
public:
    struct Setup {
        bool paperOut = false;
        bool doorOpen = false;
        bool offline = false;
        TonerLevels toner{100, 100, 100, 100};
        uint64_t paperOutAtPage = 0;  // 0: never
        std::string paperOutForJob;   // "": none
        uint64_t jamAtPage = 0;
        uint64_t dropAtPage = 0;
        uint64_t dropTimes = 1;  // jobs that --drop-at-page and --drop-at-byte drop
        bool stallAtByte = false;  // a connection stops being read once (where is the connection's)
    };

    // Told of every change of the reported state, with the model's lock
    // held: it must only queue what it sends, never call the model.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void DeviceChanged(const DeviceReport& report) = 0;
    };

    explicit PrinterModel(const Setup& setup);
    PrinterModel(const PrinterModel&) = delete;
    PrinterModel& operator=(const PrinterModel&) = delete;

    void Subscribe(Listener& listener);
    void Unsubscribe(Listener& listener);

    DeviceReport Report() const;
    TonerLevels Toner() const;
    uint64_t PagesPrinted() const;

    // The operator's side.
    void SetPaperOut(bool out);
    void SetJam(bool jam);
    void SetDoorOpen(bool open);
    void SetToner(std::size_t index, int level);
    void SetOffline(bool offline);

    void ConnectionOpened();
    void ConnectionClosed();

    // A job's side. A job prints from JobStarted to JobFinished; `whole`
    // counts it among the whole jobs.
    void JobStarted();
    void JobFinished(bool whole);
    // True for the page of a job at which the connection drops, for the
    // first jobs (Setup::dropTimes) that reach it or a byte drop.
    [[nodiscard]] bool TakePageDrop(uint64_t pageInJob);
    // True when a job that reached the byte at which connections drop is
    // one of the first jobs to drop.
    [[nodiscard]] bool TakeByteDrop();
    // True for the first job that reaches the byte at which a connection
    // stops being read.
    [[nodiscard]] bool TakeStall();
    // Prints page `pageInJob` of the job named `jobName` (as its USTATUS
    // replies name it): first the faults set for that page or job,
    // then a wait while something stops printing, then `pageTime`. Calls
    // `printed` (when set; with the model's lock held, so it must not call
    // the model), then counts the page, and a sheet when `newSheet`.
    // Returns false, with nothing counted, once `cancelled` holds (checked
    // whenever Wake is called).
    [[nodiscard]] bool PrintPage(uint64_t pageInJob, std::string_view jobName, bool newSheet,
                                 std::chrono::milliseconds pageTime, const std::function<bool()>& cancelled,
                                 const std::function<void()>& printed);
    // Wakes the waits of PrintPage so that they check `cancelled`.
    void Wake();

    struct Counters {
        DeviceReport report;
        uint64_t jobs = 0;
        uint64_t pages = 0;
        uint64_t sheets = 0;
        uint64_t connections = 0;
        bool waiting = false;  // a job waits because printing stopped
    };
    Counters Snapshot() const;

private:
    DeviceConditions ConditionsLocked() const;
    DeviceReport ReportLocked() const;
    // Tells the listeners when the reported state changed.
    void ChangedLocked();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Listener*> listeners_;
    DeviceReport lastReport_;

    bool paperOut_, doorOpen_, offline_;
    bool jam_ = false;
    TonerLevels toner_;
    uint64_t paperOutAtPage_, jamAtPage_;  // 0 once used
    const uint64_t dropAtPage_;
    uint64_t dropsLeft_;
    bool stallLeft_;
    std::string paperOutForJob_;                         // "" once used
    uint64_t jobsPrinting_ = 0;
    uint64_t jobs_ = 0, pages_ = 0, sheets_ = 0, connections_ = 0, waiting_ = 0;
};
