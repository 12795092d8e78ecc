// The printer's "Model Settings" page (settings-page.cpp).
#pragma once

#include <pappl/pappl.h>

// Adds the page to `printer`.
void AddSettingsPage(pappl_printer_t* printer);
