// The printer operations that change a printer, and so need an
// administrator (admin-operations.cpp). Identify-Printer, which changes
// nothing and which IPP Everywhere clients send without a login, is none.
#pragma once

#include <cups/ipp.h>

bool IsAdminOperation(ipp_op_t operation);
