// Standard output: the connection to the printer. A write that has begun is
// always finished, also when a cancel is requested meanwhile.
#pragma once

#include <cstddef>

// Writes all of `data` to standard output. Returns false when the output
// failed (reported on standard error the first time).
bool WriteToPrinter(const void* data, std::size_t size);

// Copies the file behind `fd`, from its start, to standard output. Returns
// false when the output fell short.
bool CopyFileToPrinter(int fd);
