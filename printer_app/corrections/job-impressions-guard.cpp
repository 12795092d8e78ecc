// Corrections of the impressions PAPPL 1.3.1 counts for a job. The program
// defines the PAPPL functions that set them (the program's own symbols come
// before the library's) and passes the application's calls on, not PAPPL's:
//  - papplJobSetImpressionsCompleted drops the counts PAPPL adds itself (a
//    page it passed to the driver, a document it sent): the driver counts
//    the sides zxfilter prints, copies and two-sided included;
//  - papplJobSetImpressions drops the job-impressions PAPPL sets itself (a
//    raster job's pages, without its copies): the driver sets them.
// Checked against PAPPL 1.3.1; they can go once PAPPL leaves a driver's
// counts alone. These definitions must be part of the program, not of a
// library.
#include <pappl/pappl.h>

#include "corrections/library-next.h"

extern "C" void papplJobSetImpressionsCompleted(pappl_job_t* job, int add) {
    using Set = void (*)(pappl_job_t*, int);
    static const Set real = LibraryNext<Set>("papplJobSetImpressionsCompleted");
    if (real == nullptr || InsidePappl(__builtin_return_address(0))) return;
    real(job, add);
}

// PAPPL sets a raster job's job-impressions to the pages it read, after
// the driver's last callback: the driver's count (pages times copies) is
// kept.
extern "C" void papplJobSetImpressions(pappl_job_t* job, int impressions) {
    using Set = void (*)(pappl_job_t*, int);
    static const Set real = LibraryNext<Set>("papplJobSetImpressions");
    if (real == nullptr || InsidePappl(__builtin_return_address(0))) return;
    real(job, impressions);
}

