// The inspector's report: the lines it prints for a job, and the sink that
// prints them (and writes PNG previews when asked).
#pragma once

#include <cstdio>
#include <string>

#include "job-reader.h"
#include "png-writer.h"

// Raw bytes per encoded byte with one decimal, e.g. "12.5"; "0.0" when
// nothing was encoded.
std::string FormatRatio(uint64_t rawBytes, uint64_t encodedBytes);

// "Page <n>: <w>x<h> pixels, <pw>x<ph> points, <xres> dpi, <sRGB|sGray>
// <bpp>-bit, <encoded> bytes encoded (<ratio>:1)"; the resolution reads
// "<x>x<y> dpi" when the two differ.
std::string FormatPageLine(const PageInfo& page);

// "Total: <pages> pages, <raw> raw bytes, <encoded> bytes encoded
// (<ratio>:1), <job> job bytes".
std::string FormatTotalLine(const JobTotals& totals);

// Prints every part of a job to `out` as it is read: "PJL: " lines, page
// lines, "Trailer: " lines, the total. Passes the pages to `previews` when
// it is not null.
class ReportSink : public JobSink {
public:
    ReportSink(FILE* out, PngPages* previews) : out_(out), previews_(previews) {}

    void PjlLine(std::string_view line) override;
    void BeginPage(const PageInfo& page) override;
    bool WantsPixels() const override { return previews_ != nullptr; }
    void Rows(const uint8_t* row, uint32_t count) override;
    void EndPage(const PageInfo& page) override;
    void AbortPage() override;
    void TrailerLine(std::string_view line) override;
    void End(const JobTotals& totals) override;

private:
    void Print(std::string_view prefix, std::string_view text);

    FILE* out_;
    PngPages* previews_;
};
