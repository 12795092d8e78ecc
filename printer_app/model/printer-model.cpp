// The model of a printer; see printer-model.h.
#include "model/printer-model.h"

#include <memory>

void AttachModel(pappl_pr_driver_data_t& data, const ModelInfo& model) {
    // PAPPL keeps the pointer and never frees it (the driver has no delete
    // callback); the catalogue's models are never changed.
    data.extension = const_cast<ModelInfo*>(&model);
}

const ModelInfo* ModelOfPrinter(pappl_printer_t* printer) {
    if (printer == nullptr) return nullptr;
    // A copy of the printer's driver data (8 KiB and more): on the heap
    // rather than on a client or job thread's stack.
    auto data = std::make_unique<pappl_pr_driver_data_t>();
    if (papplPrinterGetDriverData(printer, data.get()) == nullptr) return nullptr;
    return static_cast<const ModelInfo*>(data->extension);
}
