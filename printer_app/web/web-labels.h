// The labels of the models' own settings on PAPPL's web pages
// (web-labels.cpp).
#pragma once

#include <pappl/pappl.h>

void AddVendorLabels(pappl_system_t* system);
