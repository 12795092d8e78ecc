// The job's own words as a spooler hands them over: "name=value" options,
// the copies argument, and the copy hints CUPS's pdftopdf leaves in a PDF.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One "name=value" pair of a CUPS options argument, a PPD default or an IPP
// job attribute.
struct JobOption {
    std::string name;
    std::string value;
    bool operator==(const JobOption&) const = default;
};

// Splits a CUPS options argument into its pairs the way CUPS writes them:
// pairs separated by blanks, values optionally quoted with ' or " and with
// backslash escapes, "{...}" collections kept whole. A name without '='
// gets the value "true"; "noname" without '=' stands for name=false.
std::vector<JobOption> ParseJobOptions(std::string_view text);

// The copies argument of the filter: a number from 1 up; nullopt otherwise.
std::optional<int> ParseCopiesArgument(std::string_view text);

// Copy settings found in the head of a PDF that CUPS's pdftopdf filter
// wrote ("%%PDFTOPDFNumCopies : n", "%%PDFTOPDFCollate : true|false").
struct PdfCopyHints {
    std::optional<int> copies;
    std::optional<bool> collate;
};
PdfCopyHints ReadPdfCopyHints(std::string_view head);
