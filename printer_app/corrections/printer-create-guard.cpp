// Corrections of PAPPL 1.3.1's new printers. The program defines some of
// the functions PAPPL calls as it makes a printer (the program's own
// symbols come before the libraries'), does its part and passes each call
// on to the library's definition:
//  - papplPrinterCreate gives a new printer its printer-id attribute (PAPPL
//    writes 0 there for every printer it numbers itself), and marks the
//    creation for the two corrections below that act only inside it (a new
//    printer's state is saved on PAPPL's printer-created event, in the
//    system's event callback: state/job-recovery.cpp);
//  - papplPrinterDelete saves the state once the printer is gone: PAPPL
//    tells PAPPL_EVENT_PRINTER_DELETED while the printer is still one of the
//    system's, so that a save on the event would keep it;
//  - cupsArrayNew3 sorts a printer's active jobs oldest first: PAPPL sorts
//    them newest first and starts the first pending job of that list; it
//    notes the list for the prompt shutdown (server/prompt-shutdown.h);
//  - ippAddInteger notes where papplPrinterCreate put printer-id.
// Checked against PAPPL 1.3.1; they can go once PAPPL numbers printer-id,
// tells a printer's deletion once the printer is gone and starts the
// oldest job first itself. These definitions must be part of the program,
// not of a library.

#include <cstring>
#include <utility>

#include "corrections/library-next.h"
#include "server/prompt-shutdown.h"
#include "state/state-file.h"

namespace {

// What papplPrinterCreate made so far on this thread.
struct PrinterCreation {
    bool sawJobList = false;       // the list of all jobs (it frees them) was made
    bool sortedActive = false;     // the list of active jobs came next and is sorted here
    ipp_t* idAttrs = nullptr;      // where PAPPL put printer-id
    ipp_attribute_t* id = nullptr;
};
thread_local PrinterCreation* t_creation = nullptr;

// Active jobs, oldest first: job ids grow with time on each printer, and
// every job has the same priority (job-priority-supported is 1).
int OldestFirst(void* first, void* second, void* /*data*/) {
    int a = papplJobGetID(static_cast<pappl_job_t*>(first));
    int b = papplJobGetID(static_cast<pappl_job_t*>(second));
    return a < b ? -1 : a > b ? 1 : 0;
}

}  // namespace

extern "C" pappl_printer_t* papplPrinterCreate(pappl_system_t* system, int printer_id, const char* printer_name,
                                               const char* driver_name, const char* device_id,
                                               const char* device_uri) {
    using Create = pappl_printer_t* (*)(pappl_system_t*, int, const char*, const char*, const char*, const char*);
    static const Create real = LibraryNext<Create>("papplPrinterCreate");
    if (real == nullptr) return nullptr;
    PrinterCreation creation;
    PrinterCreation* outer = std::exchange(t_creation, &creation);
    pappl_printer_t* printer = real(system, printer_id, printer_name, driver_name, device_id, device_uri);
    t_creation = outer;
    if (printer == nullptr) return nullptr;
    // PAPPL numbers a new printer after writing its printer-id attribute.
    const int id = papplPrinterGetID(printer);
    if (creation.id != nullptr && ippGetInteger(creation.id, 0) != id) {
        (void)ippSetInteger(creation.idAttrs, &creation.id, 0, id);
    }
    return printer;
}

extern "C" void papplPrinterDelete(pappl_printer_t* printer) {
    using Delete = void (*)(pappl_printer_t*);
    static const Delete real = LibraryNext<Delete>("papplPrinterDelete");
    if (real == nullptr) return;
    pappl_system_t* system = papplPrinterGetSystem(printer);
    real(printer);
    if (system != nullptr && papplSystemIsRunning(system)) (void)SaveStateNow(system);
}

extern "C" cups_array_t* cupsArrayNew3(cups_array_func_t f, void* d, cups_ahash_func_t h, int hsize,
                                       cups_acopy_func_t cf, cups_afree_func_t ff) {
    using New =
        cups_array_t* (*)(cups_array_func_t, void*, cups_ahash_func_t, int, cups_acopy_func_t, cups_afree_func_t);
    static const New real = LibraryNext<New>("cupsArrayNew3");
    if (real == nullptr) return nullptr;
    // papplPrinterCreate makes the list of all jobs (which frees them), then
    // the list of active jobs, then the list of completed ones.
    bool activeJobs = false;
    if (PrinterCreation* creation = t_creation;
        creation != nullptr && !creation->sortedActive && InsidePappl(__builtin_return_address(0))) {
        if (creation->sawJobList) {
            creation->sortedActive = activeJobs = true;
            f = OldestFirst;
            d = nullptr;
        } else if (ff != nullptr) {
            creation->sawJobList = true;
        }
    }
    cups_array_t* array = real(f, d, h, hsize, cf, ff);
    // A shutdown waits only for the jobs of this list that print.
    if (activeJobs) NoteActiveJobList(array);
    return array;
}

extern "C" ipp_attribute_t* ippAddInteger(ipp_t* ipp, ipp_tag_t group, ipp_tag_t value_tag, const char* name,
                                          int value) {
    using Add = ipp_attribute_t* (*)(ipp_t*, ipp_tag_t, ipp_tag_t, const char*, int);
    static const Add real = LibraryNext<Add>("ippAddInteger");
    if (real == nullptr) return nullptr;
    ipp_attribute_t* attr = real(ipp, group, value_tag, name, value);
    if (PrinterCreation* creation = t_creation; creation != nullptr && creation->id == nullptr &&
                                                group == IPP_TAG_PRINTER && name != nullptr &&
                                                std::strcmp(name, "printer-id") == 0) {
        creation->idAttrs = ipp;
        creation->id = attr;
    }
    return attr;
}

