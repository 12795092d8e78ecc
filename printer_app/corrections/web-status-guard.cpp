// Where the program corrects the printer status line of PAPPL 1.3.1's web
// pages (a printer's page and the system's, "Idle, 0 jobs, Toner low.."):
// PAPPL writes it from its own state, which is never "stopped" for a
// printer that waits for someone, and from its reasons up to toner-low
// only (no door-open, no printer's message), each in words that end in a
// full stop, after which the line puts another. The program defines the
// functions PAPPL's line calls (the program's own symbols come before the
// libraries'): while PAPPL writes a printer's line on this thread,
//  - papplPrinterGetState says the printer's state as web-status.h has it;
//  - papplPrinterGetReasons and _papplPrinterReasonString give the line's
//    items (web-status.h) in place of PAPPL's reasons, one bit each, and
//    papplClientGetLocString gives each item's words as they are;
// every other call passes unchanged.
// These definitions must be part of the program, not of a library.

#include <algorithm>
#include <string_view>

#include "corrections/library-next.h"
#include "web/web-status.h"

namespace {

// At most one item for each of PAPPL's reason bits its line reads.
constexpr std::size_t kMaxItems = 15;
constexpr std::string_view kReasonKey = "printer-state-reasons.";

// The line being written on this thread, and whose.
struct LineInProgress {
    pappl_printer_t* printer = nullptr;
    WebStatus status;
};
thread_local LineInProgress* t_line = nullptr;

// The item of bit `bit` of the line, or nullptr.
const std::string* ItemOfBit(unsigned bit) {
    if (t_line == nullptr) return nullptr;
    for (std::size_t i = 0; i < t_line->status.items.size() && i < kMaxItems; ++i) {
        if (bit == (1u << i)) return &t_line->status.items[i];
    }
    return nullptr;
}

}  // namespace

extern "C" void _papplPrinterWebIteratorCallback(pappl_printer_t* printer, pappl_client_t* client) {
    using Callback = void (*)(pappl_printer_t*, pappl_client_t*);
    using GetState = ipp_pstate_t (*)(pappl_printer_t*);
    using GetReasons = pappl_preason_t (*)(pappl_printer_t*);
    static const auto next = LibraryNext<Callback>("_papplPrinterWebIteratorCallback");
    static const auto state = LibraryNext<GetState>("papplPrinterGetState");
    static const auto reasons = LibraryNext<GetReasons>("papplPrinterGetReasons");
    if (next == nullptr) return;
    if (state == nullptr || reasons == nullptr || printer == nullptr) return next(printer, client);
    LineInProgress line{printer, WebStatusOf(printer, state(printer), reasons(printer))};
    t_line = &line;
    next(printer, client);
    t_line = nullptr;
}

extern "C" ipp_pstate_t papplPrinterGetState(pappl_printer_t* printer) {
    using GetState = ipp_pstate_t (*)(pappl_printer_t*);
    static const auto next = LibraryNext<GetState>("papplPrinterGetState");
    if (t_line != nullptr && t_line->printer == printer) return t_line->status.state;
    return next != nullptr ? next(printer) : IPP_PSTATE_STOPPED;
}

extern "C" pappl_preason_t papplPrinterGetReasons(pappl_printer_t* printer) {
    using GetReasons = pappl_preason_t (*)(pappl_printer_t*);
    static const auto next = LibraryNext<GetReasons>("papplPrinterGetReasons");
    if (t_line != nullptr && t_line->printer == printer) {
        const std::size_t count = std::min(t_line->status.items.size(), kMaxItems);
        return static_cast<pappl_preason_t>((1u << count) - 1);
    }
    if (next == nullptr) return PAPPL_PREASON_NONE;
    return next(printer);
}

extern "C" const char* _papplPrinterReasonString(pappl_preason_t reason) {
    using ReasonString = const char* (*)(pappl_preason_t);
    static const auto next = LibraryNext<ReasonString>("_papplPrinterReasonString");
    if (const std::string* item = ItemOfBit(reason)) return item->c_str();
    return next != nullptr ? next(reason) : "none";
}

extern "C" const char* papplClientGetLocString(pappl_client_t* client, const char* key) {
    using GetLocString = const char* (*)(pappl_client_t*, const char*);
    static const auto next = LibraryNext<GetLocString>("papplClientGetLocString");
    if (t_line != nullptr && key != nullptr) {
        std::string_view view(key);
        if (view.starts_with(kReasonKey)) {
            view.remove_prefix(kReasonKey.size());
            for (const std::string& item : t_line->status.items) {
                if (view == item) return item.c_str();
            }
        }
    }
    return next != nullptr ? next(client, key) : key;
}
