// Corrections of the job attributes PAPPL 1.3.1 copies into its answers.
// The program defines libcups's ippCopyAttributes (the program's own
// symbols come before the library's), which adds job-media-sheets-completed
// wherever PAPPL copies a job's attributes into a response (PAPPL has no
// such attribute; the count: state/job-counts.h), and leaves out the
// private ones, there and in a job's event notifications, for a requester
// who may not see them (server/job-privacy.h; PAPPL shows every job's name
// and owner to anyone). Checked against PAPPL 1.3.1 with libcups 2.4; it
// can go once PAPPL counts sheets and keeps a job's private attributes to
// itself. These definitions must be part of the program, not of a library.
#include <pappl/pappl.h>

#include <cstring>
#include <optional>
#include <string>

#include "corrections/library-next.h"
#include "model/ipp-values.h"
#include "server/job-privacy.h"
#include "state/job-counts.h"

namespace {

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
