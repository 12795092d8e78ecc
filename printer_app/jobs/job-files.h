// A job's files: its document as PAPPL keeps it, and the names of the
// temporary files made for it (job-files.cpp).
#pragma once

#include <pappl/pappl.h>

#include <string>

// The job's document file and format; "" when PAPPL has none.
std::string JobFile(pappl_job_t* job);
std::string JobFormat(pappl_job_t* job);

// The beginning of the names of a job's temporary files, which tells the
// process that made them: "zxprinter-<pid>-".
std::string JobFileStem();
