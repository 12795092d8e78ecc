// The application's own web pages of a printer (see printer-pages.h). Each
// page finds its printer by the printer's IPP resource path, so that a page
// of a deleted printer answers "not found", and a new printer of the same
// name takes the page over.
#include "web/printer-pages.h"

#include <map>
#include <memory>
#include <mutex>


namespace {

std::mutex g_PagesLock;
std::map<std::string, std::unique_ptr<const std::string>, std::less<>> g_Pages;

}  // namespace

void AddPrinterPage(pappl_printer_t* printer, const char* name, pappl_resource_cb_t serve) {
    char path[1024];
    if (papplPrinterGetPath(printer, name, path, sizeof path) == nullptr) return;
    std::lock_guard lock(g_PagesLock);
    auto& slot = g_Pages[path];
    if (slot) return;
    slot = std::make_unique<const std::string>(std::string("/ipp/print/") + papplPrinterGetName(printer));
    papplSystemAddResourceCallback(papplPrinterGetSystem(printer), path, "text/html", serve,
                                   const_cast<std::string*>(slot.get()));
}

pappl_printer_t* PagePrinter(pappl_client_t* client, void* data) {
    const std::string& resource = *static_cast<const std::string*>(data);
    return papplSystemFindPrinter(papplClientGetSystem(client), resource.c_str(), 0, nullptr);
}
