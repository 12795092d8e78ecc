// The printer's "Supplies" web page, in place of PAPPL's, which draws a
// level it does not know (-1) as an empty bar: a toner shown empty when
// nobody knows. It begins with what the printer reports of itself (its
// state, message and reasons); levels the printer reported are bars with
// their percentage, unknown ones say so.
#include "web/supplies-page.h"

#include "devices/device-status.h"
#include "web/printer-pages.h"

namespace {

constexpr const char* kStates[] = {"idle", "processing", "stopped"};

// "Printer: idle (media-empty, media-needed): TRAY 1 EMPTY".
void ShowDeviceState(pappl_client_t* client, pappl_printer_t* printer) {
    DeviceStatusExtras extras = StatusExtrasFor(papplPrinterGetID(printer));
    ipp_pstate_t state = extras.stopped ? IPP_PSTATE_STOPPED : papplPrinterGetState(printer);
    int index = state - IPP_PSTATE_IDLE;
    papplClientHTMLPrintf(client, "<p>Printer: %s", index >= 0 && index < 3 ? kStates[index] : "unknown");
    // The device's reasons are among the printer's; those PAPPL has no bit
    // for follow.
    std::string reasons = ReasonKeywords(papplPrinterGetReasons(printer));
    for (const std::string& reason : extras.reasons) reasons += (reasons.empty() ? "" : ", ") + reason;
    if (!reasons.empty()) papplClientHTMLPrintf(client, " (%s)", reasons.c_str());
    if (!extras.message.empty()) papplClientHTMLPrintf(client, ": %s", extras.message.c_str());
    papplClientHTMLPuts(client, "</p>\n");
}

bool ServeSupplies(pappl_client_t* client, void* data) {
    pappl_printer_t* printer = PagePrinter(client, data);
    if (printer == nullptr) return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
    pappl_supply_t supplies[PAPPL_MAX_SUPPLY] = {};
    int count = papplPrinterGetSupplies(printer, PAPPL_MAX_SUPPLY, supplies);
    papplClientHTMLPrinterHeader(client, printer, "Supplies", 0, nullptr, nullptr);
    ShowDeviceState(client, printer);
    if (count <= 0) {
        papplClientHTMLPuts(client, "<p>The printer reports no supplies.</p>\n");
    } else {
        papplClientHTMLPuts(client, "<table class=\"meter\">\n<tbody>\n");
        for (int i = 0; i < count; ++i) {
            const pappl_supply_t& supply = supplies[i];
            papplClientHTMLPrintf(client, "<tr><th>%s</th><td>", supply.description);
            if (supply.level < 0 || supply.level > 100) {
                papplClientHTMLPuts(client, "level not known");
            } else {
                papplClientHTMLPrintf(client,
                                      "<span class=\"bar\" style=\"background: #888; padding: 0px %.1f%%;\" "
                                      "title=\"%d%%\"></span> %d%%",
                                      supply.level * 0.5, supply.level, supply.level);
            }
            papplClientHTMLPuts(client, "</td></tr>\n");
        }
        papplClientHTMLPuts(client, "</tbody>\n</table>\n");
    }
    papplClientHTMLPrinterFooter(client);
    return true;
}

}  // namespace

void AddSuppliesPage(pappl_printer_t* printer) { AddPrinterPage(printer, "supplies", ServeSupplies); }
