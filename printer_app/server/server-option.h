// The server's -o options (server-option.cpp).
#pragma once

#include <cups/cups.h>

#include <string>

// The value of the server option `name` ("" when it is not given).
std::string ServerOption(const char* name, int numOptions, cups_option_t* options);
