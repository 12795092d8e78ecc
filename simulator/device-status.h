// The device states the simulator reports, with their PJL status codes and
// panel texts, and which of them stop printing.
#pragma once

#include <string_view>

struct DeviceStatus {
    int code = 0;
    std::string_view display;
    bool stopsPrinting = false;  // the printer takes no page until it clears; reported ONLINE=FALSE

    bool operator==(const DeviceStatus&) const = default;
};

namespace device {
inline constexpr DeviceStatus kReady{10001, "READY", false};
inline constexpr DeviceStatus kTonerLow{10006, "TONER LOW", false};
inline constexpr DeviceStatus kPrinting{10023, "PRINTING", false};
inline constexpr DeviceStatus kDoorOpen{40021, "DOOR OPEN", true};
inline constexpr DeviceStatus kTonerEmpty{40038, "REPLACE TONER", true};
inline constexpr DeviceStatus kPaperOut{41213, "TRAY 1 EMPTY", true};
inline constexpr DeviceStatus kJam{42001, "PAPER JAM", true};
}  // namespace device

// What holds at one moment.
struct DeviceConditions {
    bool doorOpen = false;
    bool jam = false;
    bool paperOut = false;
    bool tonerEmpty = false;  // some level is 0
    bool tonerLow = false;    // some level is above 0 and at most kTonerLowLevel
    bool printing = false;    // a job is being read
};

// The one state reported when several hold: those that stop printing
// first (door, jam, paper, toner), then toner low, printing and ready.
DeviceStatus ReportedStatus(const DeviceConditions& conditions);
