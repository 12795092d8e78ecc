// How a job ends: the reason and message PAPPL shows for it.
#pragma once

#include <string>

#include "jobs/job-setup.h"
#include "model/model-info.h"

class FilterProcess;

// Logs `message`, sets it as the job's message and adds `reason`. Returns
// false, so that PAPPL aborts the job; a job that was cancelled meanwhile
// stays cancelled (true).
bool AbortJob(pappl_job_t* job, pappl_jreason_t reason, const std::string& message);

// Builds the job's settings for `model` into `setup` and starts zxfilter
// for them; the state file then shows the job printing. Returns false,
// having aborted the job with aborted-by-system, when either fails.
bool StartJob(pappl_job_t* job, const pappl_pr_options_t& options, const ModelInfo& model, PrinterJobSetup& setup,
              FilterProcess& filter);

// Ends zxfilter and turns the job's errors into its result: a document
// error (`documentError`, or zxfilter refusing a job without pages) aborts
// with document-format-error, anything else with aborted-by-system.
// A cancelled job ends as cancelled.
bool FinishJob(pappl_job_t* job, FilterProcess& filter, const std::string& documentError);

// The job-impressions of a job of `pages` pages in `copies` copies (the
// sides it will print, two-sided white back sides aside), kept inside an
// int.
int ImpressionsOf(long pages, int copies);
