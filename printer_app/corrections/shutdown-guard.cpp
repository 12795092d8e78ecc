// A prompt shutdown. PAPPL 1.3.1's main loop, once asked to stop (SIGTERM,
// "zxprinter shutdown"), waits until no printer has an active job, 60 s at
// most; a held job stays active until it is released, so every shutdown
// with a held job took a minute (and a queued job on a paused printer the
// same). Here the loop's count of a printer's active jobs counts the jobs
// printing only: held and queued jobs are saved with the state and wait for
// the next start (job-start-guard.cpp starts no job once the shutdown is
// asked for), and a job that prints is still waited for as PAPPL does.
//
// The program defines libcups's cupsArrayCount (the program's own symbols
// come before the libraries'); the count differs only for a printer's list
// of active jobs counted by PAPPL's main loop, papplSystemRun, and its
// cupsArrayDelete forgets such a list when it goes with its printer. Checked
// against PAPPL 1.3.1; it can go once PAPPL's loop waits only for jobs
// that print.
// These definitions must be part of the program, not of a library.
#include "corrections/library-next.h"
#include "server/prompt-shutdown.h"

extern "C" int cupsArrayCount(cups_array_t* array) {
    using Count = int (*)(cups_array_t*);
    static const Count real = LibraryNext<Count>("cupsArrayCount");
    if (real == nullptr) return 0;
    const int count = real(array);
    if (count == 0 || !MainLoopCountsActiveJobs(__builtin_return_address(0), array)) return count;
    return PrintingJobs(array, count);
}

extern "C" void cupsArrayDelete(cups_array_t* array) {
    using Delete = void (*)(cups_array_t*);
    static const Delete real = LibraryNext<Delete>("cupsArrayDelete");
    if (real == nullptr) return;
    ForgetActiveJobList(array);
    real(array);
}
