// Where the program corrects PAPPL 1.3.1's IPP responses. PAPPL handles
// the standard operations without calling the application first and sends
// each response at once, so the program defines three of the libcups
// functions PAPPL calls (the program's own symbols come before the
// libraries'), does its part and passes each call on to libcups:
//  - ippNewResponse: PAPPL makes the response of each request with it; the
//    request is noted for the response's corrections, and a Cancel-My-Jobs
//    request is routed to the application's operation callback; the
//    response to a request the request check refused is noted too
//    (ipp-request-refusal.h);
//  - ippLength: PAPPL measures the complete response for its HTTP header
//    just before sending it; the noted response is corrected first
//    (ipp-conformance.h), so that the length is the corrected one, and a
//    refused request's response gets the refusal's status; every other
//    message passes unchanged;
//  - ippAddStrings: PAPPL's list of a job's state reasons stops before
//    "job-hold-until-specified", so that a job held for job-hold-until has
//    no job-state-reasons at all (PAPPL adds the attribute with no value,
//    which libcups refuses); it gets that one reason. And PAPPL adds
//    printer-strings-languages-supported to the printer's own attributes at
//    every Get-Printer-Attributes (which then hold one copy more each time,
//    and answer with all of them); it goes into the response being made.
// These definitions must be part of the program, not of a library.

#include <cstddef>
#include <string_view>

#include "corrections/library-next.h"
#include "server/ipp-conformance.h"
#include "server/ipp-request-refusal.h"

namespace {

}  // namespace

extern "C" ipp_t* ippNewResponse(ipp_t* request) {
    static const auto next = LibraryNext<ipp_t* (*)(ipp_t*)>("ippNewResponse");
    if (next == nullptr) return nullptr;
    ipp_t* response = next(request);
    NoteResponse(request, response);
    NoteRefusedResponse(request, response);
    RouteCancelMyJobs(request);
    return response;
}

extern "C" std::size_t ippLength(ipp_t* ipp) {
    static const auto next = LibraryNext<std::size_t (*)(ipp_t*)>("ippLength");
    if (next == nullptr) return 0;
    CorrectNotedResponse(ipp);
    CorrectRefusedResponse(ipp);
    return next(ipp);
}

extern "C" ipp_attribute_t* ippAddStrings(ipp_t* ipp, ipp_tag_t group, ipp_tag_t valueTag, const char* name,
                                          int numValues, const char* language, const char* const* values) {
    using AddStrings = ipp_attribute_t* (*)(ipp_t*, ipp_tag_t, ipp_tag_t, const char*, int, const char*,
                                            const char* const*);
    static const auto next = LibraryNext<AddStrings>("ippAddStrings");
    if (next == nullptr) return nullptr;
    if (name != nullptr && std::string_view(name) == "printer-strings-languages-supported") {
        if (ipp_t* response = ResponseInProgress(); response != nullptr) ipp = response;
    }
    if (numValues == 0 && name != nullptr && std::string_view(name) == "job-state-reasons") {
        // The only reason PAPPL's list leaves out is the last one it has.
        static const char* const kHeld[] = {"job-hold-until-specified"};
        return next(ipp, group, valueTag, name, 1, language, kHeld);
    }
    return next(ipp, group, valueTag, name, numValues, language, values);
}
