// Where the program makes PAPPL 1.3.1 ask an administrator for what changes
// a printer, and take a web form only from its own login and site. PAPPL
// takes Disable-Printer and Enable-Printer from anyone, the forms of a
// printer's page (pause and resume, hold and release new jobs, set as
// default, identify, test page) from any visitor, and gives every visitor,
// and every page, the same form token of the server run. The program
// defines the PAPPL functions these go through (the program's own symbols
// come before the library's), does its part and passes each call on:
//  - _papplPrinterProcessIPP: a printer's IPP request; an operation that
//    changes the printer needs an administrator (admin-operations.h);
//  - _papplPrinterWebHome: a post to a printer's page needs an
//    administrator (PAPPL's login prompt);
//  - papplClientGetCSRFToken: the token of the client's login (form-token.h),
//    none for a visitor;
//  - papplClientIsValidForm: a post from the server's own site with its
//    login's token; a refused post is answered 403;
//  - papplClientRespond: turns the refusal page's status into 403, and
//    takes the token of a page as its answer starts (the answer's fields
//    replace the request's, its login among them).
// Checked against PAPPL 1.3.1; they can go once PAPPL checks these itself.
// These definitions must be part of the program, not of a library.
#include <cstring>
#include <string>

#include "corrections/library-next.h"
#include "log/app-log.h"
#include "server/admin-operations.h"
#include "server/form-token.h"
#include "server/login-check.h"

namespace {

// The client whose form was just refused: its page's answer is a 403. Each
// client has its own thread.
thread_local pappl_client_t* t_refusedForm = nullptr;

// The form token of the page being sent to a client: taken as the answer
// starts, while the request's fields (its login) are still there.
struct PageToken {
    pappl_client_t* client = nullptr;
    std::string token;
};
thread_local PageToken t_pageToken;

}  // namespace

extern "C" void _papplPrinterProcessIPP(pappl_client_t* client) {
    static const auto next = LibraryNext<void (*)(pappl_client_t*)>("_papplPrinterProcessIPP");
    if (next == nullptr) return;
    ipp_t* request = papplClientGetRequest(client);
    if (request != nullptr && IsAdminOperation(ippGetOperation(request))) {
        if (const http_status_t status = AdministratorStatus(client); status != HTTP_STATUS_CONTINUE) {
            papplClientRespond(client, status, nullptr, nullptr, 0, 0);
            return;
        }
    }
    next(client);
}

extern "C" void _papplPrinterWebHome(pappl_client_t* client, pappl_printer_t* printer) {
    static const auto next = LibraryNext<void (*)(pappl_client_t*, pappl_printer_t*)>("_papplPrinterWebHome");
    if (next == nullptr) return;
    if (papplClientGetMethod(client) == HTTP_STATE_POST && !papplClientHTMLAuthorize(client)) return;
    next(client, printer);
}

extern "C" char* papplClientGetCSRFToken(pappl_client_t* client, char* buffer, size_t bufsize) {
    if (client == nullptr || buffer == nullptr || bufsize == 0) return nullptr;
    const std::string token = t_pageToken.client == client ? t_pageToken.token : FormTokenOf(client);
    if (token.size() >= bufsize) {
        *buffer = '\0';
        return nullptr;
    }
    std::memcpy(buffer, token.c_str(), token.size() + 1);
    return buffer;
}

extern "C" bool papplClientIsValidForm(pappl_client_t* client, int num_form, cups_option_t* form) {
    const char* token = cupsGetOption("session", num_form, form);
    if (client != nullptr && IsOwnPost(client, token != nullptr ? token : "")) return true;
    t_refusedForm = client;
    return false;
}

extern "C" bool papplClientRespond(pappl_client_t* client, http_status_t code, const char* content_coding,
                                   const char* type, time_t last_modified, size_t length) {
    using Respond = bool (*)(pappl_client_t*, http_status_t, const char*, const char*, time_t, size_t);
    static const auto next = LibraryNext<Respond>("papplClientRespond");
    if (next == nullptr) return false;
    if (client != nullptr && client == t_refusedForm) {
        t_refusedForm = nullptr;
        if (code < HTTP_STATUS_MULTIPLE_CHOICES) code = HTTP_STATUS_FORBIDDEN;
    }
    // The answer's own fields replace the request's.
    if (client != nullptr && code == HTTP_STATUS_OK && type != nullptr && std::strcmp(type, "text/html") == 0) {
        t_pageToken = {client, FormTokenOf(client)};
    } else if (client == t_pageToken.client) {
        t_pageToken = {};
    }
    return next(client, code, content_coding, type, last_modified, length);
}
