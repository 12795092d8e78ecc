// Corrections of PAPPL 1.3.1 that its API leaves no room for. The program
// defines some of the functions PAPPL calls (the program's own symbols come
// before the libraries'), does its part and passes each call on to the
// library's definition:
//  - papplPrinterCreate gives a new printer its printer-id attribute (PAPPL
//    writes 0 there for every printer it numbers itself) and saves the
//    state at once; papplPrinterDelete saves it too;
//  - cupsArrayNew3 sorts a printer's active jobs oldest first: PAPPL sorts
//    them newest first and starts the first pending job of that list; it
//    notes the list for the shutdown correction (shutdown-guard.h);
//  - papplJobSetImpressionsCompleted drops the counts PAPPL adds itself (a
//    page it passed to the driver, a document it sent): the driver counts
//    the sides zxfilter prints, copies and two-sided included;
//  - papplJobSetImpressions drops the job-impressions PAPPL sets itself (a
//    raster job's pages, without its copies): the driver sets them;
//  - ippCopyAttributes adds job-media-sheets-completed wherever PAPPL copies
//    a job's attributes into a response (PAPPL has no such attribute), and
//    leaves out the private ones, there and in a job's event notifications,
//    for a requester who may not see them (job-privacy.h; PAPPL shows every
//    job's name and owner to anyone).
// These definitions must be part of the program, not of a library.

#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "library-next.h"
#include "job-counts.h"
#include "job-privacy.h"
#include "printer-app.h"
#include "shutdown-guard.h"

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

// The job-uuid of the attributes being copied, when all of them are job
// attributes (a job's own: every request has operation attributes).
struct CopyWatch {
    ipp_copycb_t filter;
    void* context;
    bool onlyJob = true;
    bool hasSheets = false;
    bool hidePrivate = false;
    std::string uuid;
};

int WatchCopy(void* data, ipp_t* dst, ipp_attribute_t* attr) {
    auto* watch = static_cast<CopyWatch*>(data);
    const char* name = ippGetName(attr);
    if (watch->hidePrivate && name != nullptr && IsPrivateJobAttribute(name)) return 0;
    if (ippGetGroupTag(attr) != IPP_TAG_JOB || name == nullptr) {
        watch->onlyJob = false;
    } else if (std::strcmp(name, "job-uuid") == 0) {
        const char* uuid = ippGetString(attr, 0, nullptr);
        watch->uuid = uuid != nullptr ? uuid : "";
    } else if (std::strcmp(name, "job-media-sheets-completed") == 0) {
        watch->hasSheets = true;
    }
    return watch->filter == nullptr || watch->filter(watch->context, dst, attr);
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
    if (papplSystemIsRunning(system)) (void)SaveStateNow(system);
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

extern "C" int ippCopyAttributes(ipp_t* dst, ipp_t* src, int quickcopy, ipp_copycb_t cb, void* context) {
    using Copy = int (*)(ipp_t*, ipp_t*, int, ipp_copycb_t, void*);
    static const Copy real = LibraryNext<Copy>("ippCopyAttributes");
    if (real == nullptr) return 0;
    CopyWatch watch{cb, context, true, false, HidesPrivateJobAttributes(dst, src), {}};
    int copied = real(dst, src, quickcopy, WatchCopy, &watch);
    if (copied == 0 || !watch.onlyJob || watch.hasSheets || watch.uuid.empty()) return copied;
    std::optional<int> sheets = MediaSheetsCompleted(watch.uuid);
    if (!sheets) return copied;
    // Added through the caller's own filter (requested attributes, group).
    IppPtr extra(ippNew());
    ippAddInteger(extra.get(), IPP_TAG_JOB, IPP_TAG_INTEGER, "job-media-sheets-completed", *sheets);
    (void)real(dst, extra.get(), 0, cb, context);
    return copied;
}
