// A job's files; see job-files.h.
#include "jobs/job-files.h"

#include <unistd.h>

// Turns PAPPL's C strings into owned ones, testing for null first because a std::string built from
// null is undefined behaviour.
std::string JobFile(pappl_job_t* job) {
    const char* file = papplJobGetFilename(job);
    return file != nullptr ? file : "";
}

std::string JobFormat(pappl_job_t* job) {
    const char* format = papplJobGetFormat(job);
    return format != nullptr ? format : "";
}

// The closing dash keeps the stem of process 12 from also matching names made by process 123.
std::string JobFileStem() { return "zxprinter-" + std::to_string(::getpid()) + "-"; }
