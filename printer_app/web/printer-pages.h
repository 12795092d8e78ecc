// The application's own web pages of a printer (printer-pages.cpp).
#pragma once

#include <pappl/pappl.h>

// Serves the application's page `name` of the printer ("/<printer>/<name>")
// with `serve`, whose data PagePrinter turns back into the printer (nullptr
// once it was deleted).
void AddPrinterPage(pappl_printer_t* printer, const char* name, pappl_resource_cb_t serve);
pappl_printer_t* PagePrinter(pappl_client_t* client, void* data);
