// A prompt shutdown with held or queued jobs: PAPPL 1.3.1's main loop, once
// asked to stop, waits for every printer's list of active jobs to empty,
// and a held job never leaves it. The loop's count of such a list counts
// the jobs printing only (prompt-shutdown.cpp; the count is corrected in
// corrections/).
#pragma once

#include <cups/array.h>

// Notes `jobs` as a printer's list of active jobs (papplPrinterCreate makes
// it), and forgets `array` when it is deleted.
void NoteActiveJobList(cups_array_t* jobs);
void ForgetActiveJobList(const cups_array_t* array);

// True when the code at `caller` is PAPPL's main loop and `array` a
// printer's list of active jobs: the count it asks for is corrected.
bool MainLoopCountsActiveJobs(const void* caller, const cups_array_t* array);

// Of the `count` jobs of the list `jobs`, those that print. PAPPL holds the
// printer's lock where it counts, so a job's state may be read.
int PrintingJobs(cups_array_t* jobs, int count);

// True when the correction is in effect: PAPPL's main loop was found in its
// library (otherwise a shutdown waits as PAPPL makes it wait).
[[nodiscard]] bool ShutdownCorrectionInEffect();
