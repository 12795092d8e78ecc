// The application's log lines. PAPPL 1.3.1 formats its log messages with
// a formatter of its own, not the C library's: on some builds (Debian 13's)
// it drops the last character of every number ("within  s" for "within 5
// s", 21000 as 2100), and on all it ignores a string's precision and does
// not know %zu (it then takes the wrong arguments). So every line of the
// application is formatted here, by the C library, and handed to PAPPL as a
// finished line without conversions (its '%' doubled), with control
// characters escaped as PAPPL escapes a string (never through "%s", which
// would also escape every quote). Nothing in the application calls
// papplLog* directly.
#pragma once

#include <pappl/pappl.h>

// Like papplLog, papplLogPrinter, papplLogJob and papplLogClient.
void LogSystem(pappl_system_t* system, pappl_loglevel_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void LogPrinter(pappl_printer_t* printer, pappl_loglevel_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void LogJob(pappl_job_t* job, pappl_loglevel_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void LogClient(pappl_client_t* client, pappl_loglevel_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
