// The application's own file:// and socket:// devices, in place of PAPPL's:
// a file device writes one new file per job in a directory the
// administrator allowed, named only once the job is whole; a socket device
// waits a bounded time for a printer that cannot be reached, sends the job
// again whole over a new connection when one drops, and gives up within
// seconds on a cancelled job whose printer takes no more data.
//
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

// True while the device's printer reports the job's printed pages itself
// (its status is monitored): they count for the job instead of zxfilter's.
bool DeviceCountsPages(pappl_device_t* device);

// The job's output has all been written. `keep`: it is whole, or a cancelled
// job that zxfilter ended well-formed; otherwise a file device removes it.
// A socket device ends the connection and, when the printer dropped it
// before taking the whole job, sends the job again. Returns "" or why the
// job did not reach the printer.
[[nodiscard]] std::string DeviceFinishJob(pappl_device_t* device, bool keep);
