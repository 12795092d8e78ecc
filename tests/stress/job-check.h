// The strict check of a job that may have been cancelled, made with the job
// inspector's reader.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A whole job as the filter writes it without a cancel, split where the
// check needs it.
struct ReferenceJob {
    std::string bytes;
    std::size_t headerSize = 0;        // the PJL header, up to the sync word
    std::vector<std::string> pages;    // each page: its header and rows
    std::string trailer;               // after the last page
};

// Reads `bytes` with the strict reader. Returns an empty text and fills
// `job`, or says why the bytes are not a well-formed job.
std::string ReadReference(std::string_view bytes, ReferenceJob& job);

// What a run's output turned out to be.
struct CancelCheck {
    std::string fault;          // empty when the output is acceptable
    bool cancelled = false;     // the padding is there
    std::size_t pagesBefore = 0;  // whole pages before the padding
    std::size_t pagesAfter = 0;   // pages after it (0 or 1)
};

// Checks that `out` is either exactly `reference`, or a cancelled form of
// it: the reference's PJL header, its first pages whole, the 5768 zero bytes
// at a page boundary, at most the reference's next page (with the sync word
// in front when no page came before), and the reference's trailer.
CancelCheck CheckOutput(std::string_view out, const ReferenceJob& reference);
