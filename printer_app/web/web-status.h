// What a printer's status line on PAPPL's web pages says ("Stopped, 0 jobs,
// Door open, CLOSE FRONT DOOR."): the state, and the reasons in words
// followed by the printer's own message, from PAPPL's reasons and the
// printer's device status (device-status.h). web-status-guard.cpp puts it
// in PAPPL's line.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <vector>

struct WebStatus {
    ipp_pstate_t state = IPP_PSTATE_IDLE;
    std::vector<std::string> items;  // "Door open", "Toner low", the printer's message
};

// The status line of `printer`, whose PAPPL state and reasons are `state`
// and `reasons`.
WebStatus WebStatusOf(pappl_printer_t* printer, ipp_pstate_t state, pappl_preason_t reasons);
