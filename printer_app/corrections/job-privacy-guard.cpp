// Where the program keeps PAPPL 1.3.1 from showing other users' job names
// and owners (job-privacy.h). PAPPL answers Get-Jobs, Get-Job-Attributes
// and Get-Notifications with every job's attributes and events, and its
// printer page lists every job's name and owner, to anyone. The program
// defines the PAPPL functions these go through (the program's own symbols
// come before the library's), does its part and passes each call on to the
// library:
//  - papplClientRespondIPP: PAPPL starts each IPP answer with it; the
//    client is noted as the answer's requester, so that the job attributes
//    and job events then copied into the answer lose their private ones
//    when the requester may not see them (ippCopyAttributes,
//    job-attributes-guard.cpp);
//  - papplClientHTMLPrinterHeader, papplClientHTMLPrinterFooter and
//    papplClientHTMLFooter: a printer page is being drawn for the client
//    between them;
//  - papplJobGetName and papplJobGetUsername give PAPPL's own code "" in
//    place of the job's name and owner while it draws a page for a visitor
//    who may not see them (the application's own calls get them always).
// Checked against PAPPL 1.3.1; they can go once PAPPL leaves a job's
// private attributes out itself. These definitions must be part of the
// program, not of a library.
#include <cstdarg>
#include <cstdio>

#include "corrections/library-next.h"
#include "server/job-privacy.h"
#include "server/request-refusal.h"
#include "server/upload-limit.h"

namespace {

// The longest status message passed on (IPP's status-message takes 255
// octets).
constexpr std::size_t kMaxStatusMessage = 1024;

const char* OwnerOf(pappl_job_t* job) {
    static const auto next = LibraryNext<const char* (*)(pappl_job_t*)>("papplJobGetUsername");
    return next != nullptr ? next(job) : nullptr;
}

// Whether PAPPL's code at `caller` draws a page that leaves out `job`'s
// name and owner.
bool HiddenFromPage(pappl_job_t* job, const void* caller) {
    if (!InsidePappl(caller)) return false;
    const char* owner = OwnerOf(job);
    return WebPageHidesJobOf(owner != nullptr ? owner : "");
}

}  // namespace

extern "C" ipp_t* papplClientRespondIPP(pappl_client_t* client, ipp_status_t status, const char* message, ...) {
    using Respond = ipp_t* (*)(pappl_client_t*, ipp_status_t, const char*, ...);
    static const auto next = LibraryNext<Respond>("papplClientRespondIPP");
    if (next == nullptr) return nullptr;
    ipp_t* response = nullptr;
    // A request refused inside PAPPL's handling is answered as such
    // (request-refusal.h); an upload's count ends with its answer.
    EndUploadCount();
    ipp_status_t refusedStatus = IPP_STATUS_OK;
    if (std::string refusal; TakeRequestRefusal(refusedStatus, refusal)) {
        response = next(client, refusedStatus, "%s", refusal.c_str());
    } else if (message == nullptr) {
        response = next(client, status, nullptr);
    } else {
        char text[kMaxStatusMessage];
        va_list args;
        va_start(args, message);
        std::vsnprintf(text, sizeof text, message, args);
        va_end(args);
        response = next(client, status, "%s", text);
    }
    NoteIppAnswer(client, response);
    return response;
}

extern "C" void papplClientHTMLPrinterHeader(pappl_client_t* client, pappl_printer_t* printer, const char* title,
                                             int refresh, const char* label, const char* path_or_url) {
    using Header = void (*)(pappl_client_t*, pappl_printer_t*, const char*, int, const char*, const char*);
    static const auto next = LibraryNext<Header>("papplClientHTMLPrinterHeader");
    if (next == nullptr) return;
    NoteWebPage(client);
    next(client, printer, title, refresh, label, path_or_url);
}

extern "C" void papplClientHTMLPrinterFooter(pappl_client_t* client) {
    static const auto next = LibraryNext<void (*)(pappl_client_t*)>("papplClientHTMLPrinterFooter");
    if (next != nullptr) next(client);
    EndWebPage();
}

extern "C" void papplClientHTMLFooter(pappl_client_t* client) {
    static const auto next = LibraryNext<void (*)(pappl_client_t*)>("papplClientHTMLFooter");
    if (next != nullptr) next(client);
    EndWebPage();
}

extern "C" const char* papplJobGetName(pappl_job_t* job) {
    static const auto next = LibraryNext<const char* (*)(pappl_job_t*)>("papplJobGetName");
    if (next == nullptr) return nullptr;
    return HiddenFromPage(job, __builtin_return_address(0)) ? "" : next(job);
}

extern "C" const char* papplJobGetUsername(pappl_job_t* job) {
    return HiddenFromPage(job, __builtin_return_address(0)) ? "" : OwnerOf(job);
}
