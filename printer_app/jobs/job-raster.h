// The raster callbacks for the documents PAPPL decodes itself
// (job-raster.cpp).
#pragma once

#include <pappl/pappl.h>

// Leaves options->copies at 1, since zxfilter or the page feeder makes the copies.
bool RasterStartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool RasterStartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
// Rows past the page height are dropped but still counted, because RasterEndPage checks the count
// against cupsHeight.
bool RasterWriteLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned y,
                     const unsigned char* line);
bool RasterEndPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
// Frees the state RasterStartJob allocated, after feeding any spooled pages to zxfilter.
bool RasterEndJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
