// A prompt shutdown with held or queued jobs (shutdown-guard.cpp): PAPPL
// 1.3.1's main loop, once asked to stop, waits for every printer's list of
// active jobs to empty, and a held job never leaves it.
#pragma once

#include <cups/array.h>

// Notes `jobs` as a printer's list of active jobs (papplPrinterCreate makes
// it; pappl-overrides.cpp sees it made).
void NoteActiveJobList(cups_array_t* jobs);

// True when the correction is in effect: PAPPL's main loop was found in its
// library (otherwise a shutdown waits as PAPPL makes it wait).
[[nodiscard]] bool ShutdownCorrectionInEffect();

