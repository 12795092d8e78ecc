// The printers' own icons on the web pages and in printer-icons: a laser
// printer with a sheet coming out, drawn by the program at the three
// sizes PAPPL takes (48, 128 and 512 pixels), in place of PAPPL's stock
// icon.
#pragma once

#include <pappl/pappl.h>

// Gives `data` the printer icons (PNG data that lives as long as the
// process). A size that cannot be made keeps PAPPL's.
void SetPrinterIcons(pappl_pr_driver_data_t& data);
