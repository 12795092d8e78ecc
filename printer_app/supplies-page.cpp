// The printer's "Supplies" web page, in place of PAPPL's, which draws a
// level it does not know (-1) as an empty bar: a toner shown empty when
// nobody knows. Levels the printer reported are bars with their percentage;
// unknown ones say so.
#include "printer-app.h"

namespace {

bool ServeSupplies(pappl_client_t* client, void* data) {
    pappl_printer_t* printer = PagePrinter(client, data);
    if (printer == nullptr) return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
    pappl_supply_t supplies[PAPPL_MAX_SUPPLY] = {};
    int count = papplPrinterGetSupplies(printer, PAPPL_MAX_SUPPLY, supplies);
    papplClientHTMLPrinterHeader(client, printer, "Supplies", 0, nullptr, nullptr);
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
