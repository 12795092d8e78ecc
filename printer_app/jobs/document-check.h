// Checks of a document before it is printed (document-check.cpp).
#pragma once

#include <string>

// Checks a PDF: it must begin like one and end with its end-of-file mark.
// Returns "" or a message.
std::string CheckPdf(const std::string& path);
