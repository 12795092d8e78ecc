// The driver's callbacks; see driver-callbacks.h.
#include "server/driver-callbacks.h"

#include "devices/device-status.h"
#include "jobs/job-pdf.h"
#include "jobs/job-raster.h"
#include "log/app-log.h"
#include "model/driver-data.h"
#include "model/model-catalog.h"
#include "model/printer-model.h"
#include "web/settings-page.h"
#include "web/supplies-page.h"

bool SetupDriver(pappl_system_t* system, const char* driverName, const char* /*deviceUri*/,
                 const char* /*deviceId*/, pappl_pr_driver_data_t* data, ipp_t** attrs, void* /*context*/) {
    const ModelInfo* model = driverName != nullptr ? ModelForDriver(driverName) : nullptr;
    if (model == nullptr) {
        LogSystem(system, PAPPL_LOGLEVEL_ERROR, "No model for driver \"%s\"", driverName ? driverName : "(null)");
        return false;
    }
    if (!DescribeModel(system, *model, *data, *attrs)) return false;
    AttachModel(*data, *model);
    data->printfile_cb = PrintPdf;
    data->rstartjob_cb = RasterStartJob;
    data->rstartpage_cb = RasterStartPage;
    data->rwriteline_cb = RasterWriteLine;
    data->rendpage_cb = RasterEndPage;
    data->rendjob_cb = RasterEndJob;
    data->identify_cb = IdentifyPrinter;
    return true;
}

void IdentifyPrinter(pappl_printer_t* printer, pappl_identify_actions_t /*actions*/, const char* message) {
    // The printers have no panel the application can reach: the request is
    // logged for whoever looks after them.
    LogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify-Printer: %s", message != nullptr ? message : "");
}

void SetPrinterSupplies(pappl_printer_t* printer, void* /*context*/) {
    // The model's toners at a level not known, until the printer reports
    // its own (device-status.cpp); IPP Everywhere asks for printer-supply.
    SetTonerSupplies(printer, UnknownToners());
    AddSettingsPage(printer);
    AddSuppliesPage(printer);
}
