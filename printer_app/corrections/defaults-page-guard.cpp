// The printer's Printing Defaults web page without the model's own
// settings, which have a page of their own (settings-page.cpp): PAPPL 1.3.1
// lists every vendor attribute of the driver there as well, so that each
// model setting was offered twice, and without the model's constraints (a
// setting that needs Color Matching other than Auto was editable and saved
// while it is Auto).
//
// The program defines PAPPL's function that serves the page (the program's
// own symbols come before the library's) and passes the call on to the
// library's; while it runs on a thread, papplPrinterGetDriverData, which
// the page reads the printer's settings with, reports no vendor
// attributes. The page then shows none and saves none: the printer's
// vendor defaults stay as they are. These definitions must be part of the
// program, not of a library.
#include <pappl/pappl.h>

#include "corrections/library-next.h"

namespace {

// Set while the Printing Defaults page is served on this thread.
thread_local bool t_servingDefaults = false;

}  // namespace

extern "C" void _papplPrinterWebDefaults(pappl_client_t* client, pappl_printer_t* printer) {
    using Serve = void (*)(pappl_client_t*, pappl_printer_t*);
    static const Serve next = LibraryNext<Serve>("_papplPrinterWebDefaults");
    if (next == nullptr) return;
    t_servingDefaults = true;
    next(client, printer);
    t_servingDefaults = false;
}

extern "C" pappl_pr_driver_data_t* papplPrinterGetDriverData(pappl_printer_t* printer, pappl_pr_driver_data_t* data) {
    using Get = pappl_pr_driver_data_t* (*)(pappl_printer_t*, pappl_pr_driver_data_t*);
    static const Get next = LibraryNext<Get>("papplPrinterGetDriverData");
    if (next == nullptr) return nullptr;
    pappl_pr_driver_data_t* got = next(printer, data);
    if (got != nullptr && t_servingDefaults) got->num_vendor = 0;
    return got;
}
