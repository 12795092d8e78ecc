// The drivers sub-command, answered by the program itself (driver-list.cpp).
#pragma once

#include <pappl/pappl.h>

#include <vector>

// True when the command line asks for the drivers sub-command, which
// ListDrivers answers: one line a driver, as PAPPL's
// "name "description" "device id"", and nothing started or opened.
bool IsDriversCommand(int argc, char* argv[]);
int ListDrivers(const std::vector<pappl_pr_driver_t>& drivers, int argc, char* argv[]);
