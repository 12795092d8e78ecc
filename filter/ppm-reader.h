// Reader of the binary PPM (P6) page headers in the filter's input.
#pragma once

class PageInput;

// Consumes one page header. Returns 0 with the input at the first pixel
// byte, 1 when the input ended before a header began, or -1 for a malformed
// or cut-off header.
[[nodiscard]] int ReadPpmHeader(PageInput& input);
