// One job at a time on each printer. PAPPL 1.3.1 starts a job's thread and
// marks the printer busy only once that thread runs; until then every other
// look for work (a job submitted, a job ended) may start the same job again
// or the next one, and a PWG or Apple raster document, which PAPPL prints
// as it arrives on the client's own thread, may start too. Jobs then print
// at once on the printer's one device, and the first to end closes it under
// the others: the server crashes.
//
// The program defines PAPPL's two functions that print a job (the
// program's own symbols come before the library's) and passes each call on
// to the library's one at the printer's turn: a job's thread waits for the
// job before it, oldest job first, and ends without doing anything when its
// job is no longer waiting to print (it was started twice, cancelled or
// held meanwhile), the printer was paused meanwhile (the job then starts
// when it is resumed) or the server is shutting down (the job is saved and
// starts when the server starts again); a raster document waits only for
// the job printing (the turns: jobs/printer-turn.h).
// These definitions must be part of the program, not of a library.
#include <pappl/pappl.h>

#include "corrections/library-next.h"
#include "jobs/printer-turn.h"
#include "state/state-file.h"

extern "C" void* _papplJobProcess(pappl_job_t* job) {
    static const auto next = LibraryNext<void* (*)(pappl_job_t*)>("_papplJobProcess");
    if (next == nullptr || job == nullptr) return nullptr;
    // The job is looked up again after the wait: a job that ended meanwhile
    // may be gone (PAPPL frees old jobs), and its printer with it.
    pappl_printer_t* printer = papplJobGetPrinter(job);
    pappl_system_t* system = papplPrinterGetSystem(printer);
    const int printerId = papplPrinterGetID(printer), jobId = papplJobGetID(job);
    PrinterTurn turn(printerId, jobId);
    printer = papplSystemFindPrinter(system, nullptr, printerId, nullptr);
    job = printer != nullptr ? papplPrinterFindJob(printer, jobId) : nullptr;
    if (job == nullptr || papplJobGetState(job) != IPP_JSTATE_PENDING) return nullptr;
    if (papplPrinterGetState(printer) == IPP_PSTATE_STOPPED) return nullptr;
    // Once the server is asked to stop, the job waits for its next start
    // (shutdown-guard.cpp): the shutdown does not wait for it.
    if (papplSystemIsShutdown(system)) return nullptr;
    return next(job);
}

// PAPPL's copy of an arriving document (and, for a raster document, its
// printing as it arrives): no state is saved meanwhile (state-file.cpp).
extern "C" void _papplJobCopyDocumentData(pappl_client_t* client, pappl_job_t* job) {
    static const auto next = LibraryNext<void (*)(pappl_client_t*, pappl_job_t*)>("_papplJobCopyDocumentData");
    if (next == nullptr) return;
    auto copying = HoldDocumentCopy();
    next(client, job);
}

extern "C" void _papplJobProcessRaster(pappl_job_t* job, pappl_client_t* client) {
    static const auto next = LibraryNext<void (*)(pappl_job_t*, pappl_client_t*)>("_papplJobProcessRaster");
    if (next == nullptr) return;
    PrinterTurn turn(papplPrinterGetID(papplJobGetPrinter(job)));
    next(job, client);
}
