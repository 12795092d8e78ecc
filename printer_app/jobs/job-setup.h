// The per-job settings: the model's rc file, then the job's options (which
// PAPPL has already merged with the printer's defaults) (job-setup.cpp).
#pragma once

#include <pappl/pappl.h>

#include <string>

#include "job-choices.h"
#include "model/model-info.h"
#include "page-feed.h"
#include "zxfilter-process.h"

struct PrinterJobSetup {
    JobSetup job;                         // model, page size, copy plan, output bin, order
    PageGeometry geometry;                // pixels of a page at RenderDpi(), paper info
    PagePlan plan;                        // passes, two-sided copies, reverse order
    std::string rcText;                   // the per-job rc file
};

// Builds the job's settings from `options`. Returns an empty string, or a
// message for the job log.
std::string BuildJobSetup(pappl_job_t* job, const pappl_pr_options_t& options, const ModelInfo& model,
                          PrinterJobSetup& setup);
