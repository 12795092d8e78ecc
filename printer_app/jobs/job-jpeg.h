// JPEG documents, decoded here in place of PAPPL's decoder (job-jpeg.cpp).
#pragma once

#include <pappl/pappl.h>

// The filter for image/jpeg.
bool PrintJpeg(pappl_job_t* job, pappl_device_t* device, void* context);
