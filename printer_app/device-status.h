// What the application knows of each printer's device from what the
// printer itself reports (PJL status over its socket:// connection): the
// printer's state reasons, its message and its toner levels. The job's
// device and the idle status poll report here; PAPPL's printer reasons and
// supplies follow, and the IPP responses carry the message and the reasons
// PAPPL has no bit for (device-status-attrs.cpp).
#pragma once

#include <pappl/pappl.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "status-session.h"

// The printer's own report (a status exchange or unsolicited status).
// `jobWaiting`: a job is being printed, so that paper out also means media
// needed.
void ReportPrinterStatus(pappl_printer_t* printer, const zxpjl::PrinterStatus& status, bool jobActive);

// The printer cannot be reached (`why` says how), or can again ("").
// `connecting`: a job is trying to connect meanwhile.
void ReportUnreachable(pappl_printer_t* printer, const std::string& why, bool connecting);
void ReportReachable(pappl_printer_t* printer);

// A job on the printer ended: media-needed goes with it.
void ReportJobDone(pappl_printer_t* printer);

// What the IPP responses add for printer `printerId`: reasons PAPPL has no
// bit for, and the printer's message ("" when it has none to say).
struct DeviceStatusExtras {
    std::vector<std::string> reasons;
    std::string message;
};
DeviceStatusExtras StatusExtrasFor(int printerId);

// Gives the printer `toners` as its supplies (level -1: not known).
void SetTonerSupplies(pappl_printer_t* printer, const std::vector<zxpjl::TonerLevel>& toners);

// The models' four toners, their levels not known.
std::vector<zxpjl::TonerLevel> UnknownToners();

// The keywords of `reasons`, ", "-separated ("" for none).
std::string ReasonKeywords(pappl_preason_t reasons);

// The PAPPL reasons a report stands for (device-status.cpp; kept apart for
// the tests).
pappl_preason_t ReasonsForStatus(const zxpjl::PrinterStatus& status, bool jobActive);

// Status monitoring of the printer at `uri`: off once it did not answer a
// status request in time; such a printer is asked again at a job's start
// after kSilentRetry, never in between.
inline constexpr std::chrono::minutes kSilentRetry{10};
bool StatusMonitoringOn(const std::string& uri);
void NoteStatusAnswered(const std::string& uri, bool answered);
