// The driver callback and the printer callbacks PAPPL calls for a driver:
// where a model's description, its jobs' callbacks and its printers' pages
// come together (driver-callbacks.cpp).
#pragma once

#include <pappl/pappl.h>

// The driver callback: fills PAPPL's driver data and attributes from the
// model's files, and hangs the model on the driver data.
bool SetupDriver(pappl_system_t* system, const char* driverName, const char* deviceUri, const char* deviceId,
                 pappl_pr_driver_data_t* data, ipp_t** attrs, void* context);

// Identify-Printer: logged, the printers have no panel to reach.
void IdentifyPrinter(pappl_printer_t* printer, pappl_identify_actions_t actions, const char* message);

// The printer creation callback: the toner supplies and the model settings
// page.
void SetPrinterSupplies(pappl_printer_t* printer, void* context);
