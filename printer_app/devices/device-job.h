// The application's own file:// and socket:// devices, in place of PAPPL's:
// a file device writes one new file per job in a directory the
// administrator allowed, named only once the job is whole; a socket device
// waits a bounded time for a printer that cannot be reached, goes on after
// a dropped connection from the first side the printer has not reported
// printed (again whole, saying pages may repeat, where the printer reports
// nothing), ends a cancelled job at a page with zxfilter's cancelled end,
// and gives up on a cancelled job only once its printer has taken and said
// nothing for the server's device-stall-seconds.
//
// PAPPL keeps a device open while jobs are queued for it: each job starts
// on it afresh (DeviceStartJob), nothing of the job before carries over.
// The job code tells a device when a job starts and how it ended; PAPPL's
// other devices (usb://, dnssd://, snmp://) are left as they are.
#pragma once

#include <pappl/pappl.h>

#include <string>

// Reads the server options file-directories and device-retry-seconds and
// registers the schemes. Returns "" or a message about a bad option.
[[nodiscard]] std::string SetupDevices(int numOptions, cups_option_t* options);

// The job `job` starts on `device`: a file device checks its directory and
// creates the job's file, a socket device connects (waiting and retrying a
// bounded time). Returns "" or why the device cannot take the job.
[[nodiscard]] std::string DeviceStartJob(pappl_device_t* device, pappl_job_t* job);

// True while the device counts the job's printed sides itself: a socket
// device by the printer's reports or, without them, by the sides the
// printer took; they count for the job instead of zxfilter's.
bool DeviceCountsPages(pappl_device_t* device);

// The job's output has all been written. `keep`: it is whole, or a cancelled
// job that zxfilter ended well-formed; otherwise a file device removes it.
// A socket device waits for the printer's end of the job and closes the
// connection in order; when the printer dropped it first, the job goes on
// over a new one from the first side not printed. A cancelled job gets its
// well-formed end. Returns "" or why the job did not reach the printer.
[[nodiscard]] std::string DeviceFinishJob(pappl_device_t* device, bool keep);
