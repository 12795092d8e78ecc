// PDF documents, the printer's own format, and documents of no format the
// printer takes (job-pdf.cpp).
#pragma once

#include <pappl/pappl.h>

// The print file callback for PDF documents.
bool PrintPdf(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

// The filter for documents whose format PAPPL could not tell, or typed as
// PostScript: the job ends with document-format-error.
bool RefuseUnknownFormat(pappl_job_t* job, pappl_device_t* device, void* context);
