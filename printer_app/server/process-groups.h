// The server's supplementary groups, which zxfilter and zxrender (and so
// Ghostscript, on the documents of whoever prints) inherit: none.
#pragma once

#include <string>

// Drops every supplementary group when the process may (it holds
// CAP_SETGID: a server run by root); a process that may not keeps them.
// Returns "" when none is left, else a line for the log that names them.
[[nodiscard]] std::string DropSupplementaryGroups();
