// What the application knows of each printer's device from what the
// printer itself reports (PJL status over its socket:// connection): the
// printer's state reasons, its message and its toner levels. The job's
// device and the idle status poll report here; PAPPL's printer reasons and
// supplies follow, and the IPP responses carry the message and the reasons
// PAPPL has no bit for (server/device-status-attrs.cpp).
#pragma once

#include <pappl/pappl.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "status-session.h"

// The printer's own report (a status exchange or unsolicited status).
// `jobActive`: a job is being printed, so that paper out also means media
// needed.
void ReportPrinterStatus(pappl_printer_t* printer, const zxpjl::PrinterStatus& status, bool jobActive);

// The printer cannot be reached (`why` says how), or can again ("").
// `connecting`: a job is trying to connect meanwhile.
void ReportUnreachable(pappl_printer_t* printer, const std::string& why, bool connecting);
void ReportReachable(pappl_printer_t* printer);

// A job on the printer ended: media-needed goes with it.
void ReportJobDone(pappl_printer_t* printer);

// What the printer's device status makes of printer `printerId` in IPP
// responses and on the web pages, beyond PAPPL's own state: every reason
// the application manages (PAPPL 1.3.1 leaves door-open out of its lists),
// the reasons PAPPL has no bit for, the printer's message ("" when it has
// none to say) and whether the printer is stopped (it cannot print until
// someone clears a condition). `known` is false for a printer that never
// reported.
struct DeviceStatusExtras {
    bool known = false;
    pappl_preason_t managed = PAPPL_PREASON_NONE;  // the bits the application set
    std::vector<std::string> reasons;              // "offline-report", "connecting-to-device"
    std::string message;
    bool stopped = false;
};
DeviceStatusExtras StatusExtrasFor(int printerId);

// The reason keywords of `extras`: its bits', then its own ("none" never).
std::vector<std::string> ExtrasKeywords(const DeviceStatusExtras& extras);

// Gives the printer `toners` as its supplies, their levels as they are
// (-1: unavailable, -2: unknown).
void SetTonerSupplies(pappl_printer_t* printer, const std::vector<zxpjl::TonerLevel>& toners);

// The models' four toners, their levels not known.
std::vector<zxpjl::TonerLevel> UnknownToners();

// The keywords of `reasons`, in PAPPL's order of its bits.
std::vector<std::string_view> ReasonKeywordList(pappl_preason_t reasons);
// The same, ", "-separated ("" for none).
std::string ReasonKeywords(pappl_preason_t reasons);

// The PAPPL reasons a report stands for (device-status.cpp; kept apart for
// the tests).
pappl_preason_t ReasonsForStatus(const zxpjl::PrinterStatus& status, bool jobActive);

// True when a report stops the printer: a condition that waits for someone
// (door open, jam, toner empty, waste toner full, a hardware fault), and
// paper out or offline while a job waits for it. An idle printer with an
// empty tray may still print from another.
bool StatusStopsPrinter(const zxpjl::PrinterStatus& status, bool jobActive);

// Status monitoring of the printer at `uri`: off once it did not answer a
// status request in time; such a printer is asked again at a job's start
// after kSilentRetry, never in between.
inline constexpr std::chrono::minutes kSilentRetry{10};
bool StatusMonitoringOn(const std::string& uri);
void NoteStatusAnswered(const std::string& uri, bool answered);
