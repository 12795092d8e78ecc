// A guard around Avahi's service browser. PAPPL 1.3 lists DNS-SD printers
// (the "Add Printer" page, "zxprinter devices") with a browser made on its
// Avahi client even when that client could not be made because the Avahi
// daemon is not running; Avahi then stops the whole process on an assertion.
// This definition stands in for Avahi's own (the program's symbols come
// before the libraries'): without a client there is nothing to browse, and
// the listing goes on with the other kinds of devices.
#include <avahi-client/lookup.h>
#include "corrections/library-next.h"

extern "C" AvahiServiceBrowser* avahi_service_browser_new(AvahiClient* client, AvahiIfIndex interface,
                                                          AvahiProtocol protocol, const char* type,
                                                          const char* domain, AvahiLookupFlags flags,
                                                          AvahiServiceBrowserCallback callback, void* userdata) {
    using Browse = AvahiServiceBrowser* (*)(AvahiClient*, AvahiIfIndex, AvahiProtocol, const char*, const char*,
                                            AvahiLookupFlags, AvahiServiceBrowserCallback, void*);
    if (client == nullptr) return nullptr;
    static const Browse browse = LibraryNext<Browse>("avahi_service_browser_new");
    if (browse == nullptr) return nullptr;
    return browse(client, interface, protocol, type, domain, flags, callback, userdata);
}
