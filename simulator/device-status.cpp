/*
 * Picks the state to report: the first condition that holds wins, so an open door hides a jam.
 */
#include "device-status.h"

DeviceStatus ReportedStatus(const DeviceConditions& c) {
    if (c.doorOpen) return device::kDoorOpen;
    if (c.jam) return device::kJam;
    if (c.paperOut) return device::kPaperOut;
    if (c.tonerEmpty) return device::kTonerEmpty;
    if (c.tonerLow) return device::kTonerLow;
    if (c.printing) return device::kPrinting;
    return device::kReady;
}
