// The inspector's report: the lines it prints for a job, and the sink that
// prints them (and writes PNG previews when asked).
#pragma once

#include <cstdio>
#include <string>

#include "job-reader.h"
#include "page-selection.h"
#include "png-writer.h"

// How a two-sided job is bound, which the job itself does not say: the
// filter turns the back sides of long-edge jobs by 180 degrees.
enum class Binding { kUnknown, kLongEdge, kShortEdge };

// What the user chose for the report and the previews.
struct ReportChoices {
    PageSelection previewPages;  // pages that get a preview
    uint32_t previewWidth = 0;   // widest preview in pixels, 0: page size
    Binding binding = Binding::kUnknown;
};

// ", front side" / ", back side ..." for page `number` of a two-sided job
// bound as `binding`: odd pages are front sides, even pages back sides
// (the job holds printed sides only; skipped blank pages are not in it).
std::string SideText(uint64_t number, Binding binding);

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
// lines (with the side of a two-sided job), a "Cancelled: " line where a
// cancelled job has its padding, "Trailer: " lines, the total.
// Passes the selected pages to `previews` when it is not null; back sides
// of a long-edge job are turned upright for their preview.
class ReportSink : public JobSink {
public:
    ReportSink(FILE* out, PngPages* previews, ReportChoices choices = {})
        : out_(out), previews_(previews), choices_(std::move(choices)) {}

    void PjlLine(std::string_view line) override;
    void BeginPage(const PageInfo& page) override;
    bool WantsPixels() const override { return previewing_; }
    void Rows(const uint8_t* row, uint32_t count) override;
    void EndPage(const PageInfo& page) override;
    void CancelPadding(uint64_t offset) override;
    void AbortPage() override;
    void TrailerLine(std::string_view line) override;
    void End(const JobTotals& totals) override;

private:
    void Print(std::string_view prefix, std::string_view text);

    FILE* out_;
    PngPages* previews_;
    ReportChoices choices_;
    bool twoSided_ = false;   // the PJL header asked for duplex
    bool previewing_ = false; // the current page gets a preview
};
