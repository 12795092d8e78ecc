// Corrections to the IPP responses PAPPL 1.3.1 makes for the operations it
// handles itself (the operation callback only sees the others). The program
// notes each request as PAPPL makes its response and corrects the response
// once it is complete, when PAPPL measures it for sending
// (ipp-response-guard.cpp):
//  - URIs name the loopback address the client asked for: libcups sends
//    "Host: localhost" to any loopback address, and PAPPL builds its URIs
//    from that header, so a client of ipp://127.0.0.1:8000/... would get
//    http://localhost:8000/... back;
//  - uri-security-supported has one value per printer-uri-supported value
//    ("none" for ipp, "tls" for ipps): PAPPL gives local clients only the
//    ipp URI but always both security values when TLS is on.
//  - printer-up-time (and a job's job-printer-up-time) is at least 1, as
//    its syntax says: PAPPL says 0 in the printer's first second;
//  - media-source-supported and printer-input-tray name each paper source
//    once: PAPPL adds "auto" after the driver's sources, "auto" among them;
//  - a printer's device status, however it is asked for: all its reasons
//    (PAPPL leaves door-open out, and the attribute too when door-open is
//    the only one), the reasons PAPPL has no bit for, "stopped" while a
//    condition stops the printer, and the printer's own message
//    (device-status-attrs.cpp).
#pragma once

#include <cups/cups.h>

#include <list>
#include <string>

// What a response's corrections need to know about its request.
struct IppRequestFacts {
    std::string loopbackHost;  // the loopback address the request's URI names, as a URI writes it; "" if none
    bool printerQuery = false;    // Get-Printer-Attributes or Get-Printers
    bool wantsReasons = false;    // printer-state-reasons was asked for (by name, group or all)
    bool addedPrinterId = false;  // printer-id was added to the request's requested-attributes
};

// The facts of `request` (its system-uri, printer-uri or job-uri, as PAPPL
// picks them).
IppRequestFacts FactsOfRequest(ipp_t* request);

// Corrects `response`. Strings the message points to afterwards are kept
// in `keep`, which must outlive the message's sending.
void CorrectResponse(ipp_t* response, const IppRequestFacts& facts, std::list<std::string>& keep);

// Notes what the device status needs of `request` in `facts`, and adds
// printer-id to its requested-attributes where they leave it out, so that
// the response's printer groups can be told apart (device-status-attrs.cpp).
void NoteStatusRequest(ipp_t* request, IppRequestFacts& facts);

// Adds the printers' device status to each printer group of `response`,
// and removes the printer-id that NoteStatusRequest asked for
// (device-status-attrs.cpp).
void AddDeviceStatus(ipp_t* response, const IppRequestFacts& facts, std::list<std::string>& keep);

// Notes the request PAPPL made `response` for, on this thread.
void NoteResponse(ipp_t* request, ipp_t* response);

// Corrects `response` once, when it is the one noted on this thread (any
// other message is left alone).
void CorrectNotedResponse(ipp_t* response);

// The response noted on this thread while PAPPL still makes it, or nullptr.
ipp_t* ResponseInProgress();

// Gives a Cancel-My-Jobs request the code under which PAPPL passes it to the
// operation callback, where the application answers it
// (ipp-cancel-my-jobs.cpp); any other request is left alone.
void RouteCancelMyJobs(ipp_t* request);
