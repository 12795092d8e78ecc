// The model of a printer, hung on its driver data: the driver callback
// attaches it, and a job or a page of the printer finds it there instead of
// looking its driver name up again (printer-model.cpp).
#pragma once

#include <pappl/pappl.h>

#include "model/model-info.h"

// Makes `model` the model of the printers that get `data` (its extension
// pointer; the model lives as long as the process).
void AttachModel(pappl_pr_driver_data_t& data, const ModelInfo& model);

// The model the driver callback attached to `printer`, or nullptr.
const ModelInfo* ModelOfPrinter(pappl_printer_t* printer);
