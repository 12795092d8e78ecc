// PNG documents, decoded here in place of PAPPL's decoder (job-png.cpp).
#pragma once

#include <pappl/pappl.h>

// The filter for image/png.
bool PrintPng(pappl_job_t* job, pappl_device_t* device, void* context);
