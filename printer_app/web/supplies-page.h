// The printer's "Supplies" page, in place of PAPPL's (supplies-page.cpp).
#pragma once

#include <pappl/pappl.h>

// Adds the page to `printer`.
void AddSuppliesPage(pappl_printer_t* printer);
