/*
 * Turns the events of a job being read into text lines and, for selected pages, hands the pixels
 * on to PNG previews. A PJL line can mark the job as two-sided, so it must arrive before the pages
 * it affects. BeginPage decides whether a page gets a preview, and Rows and EndPage follow that
 * decision through previewing_. The Format functions and SideText only build strings; ReportSink
 * writes them.
 */
#include "job-report.h"

namespace {

// The name shown for a checked colour space.
const char* ColorSpaceName(uint32_t colorSpace) { return colorSpace == kColorSpaceSRGB ? "sRGB" : "sGray"; }

}  // namespace

std::string FormatRatio(uint64_t rawBytes, uint64_t encodedBytes) {
    // The division below would otherwise print "inf" or "nan".
    if (encodedBytes == 0) return "0.0";
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(rawBytes) / static_cast<double>(encodedBytes));
    return text;
}

std::string FormatPageLine(const PageInfo& page) {
    const PageHeader& h = page.header;
    std::string resolution = std::to_string(h.xResolution);
    // 600 by 600 reads "600", 600 by 1200 reads "600x1200".
    if (h.yResolution != h.xResolution) resolution += "x" + std::to_string(h.yResolution);
    return "Page " + std::to_string(page.number) + ": " + std::to_string(h.width) + "x" +
           std::to_string(h.height) + " pixels, " + std::to_string(h.pageWidth) + "x" +
           std::to_string(h.pageHeight) + " points, " + resolution + " dpi, " + ColorSpaceName(h.colorSpace) +
           " " + std::to_string(h.bitsPerPixel) + "-bit, " + std::to_string(page.encodedBytes) +
           " bytes encoded (" + FormatRatio(page.RawBytes(), page.encodedBytes) + ":1)";
}

std::string FormatTotalLine(const JobTotals& t) {
    return "Total: " + std::to_string(t.pages) + " pages, " + std::to_string(t.rawBytes) + " raw bytes, " +
           std::to_string(t.encodedBytes) + " bytes encoded (" + FormatRatio(t.rawBytes, t.encodedBytes) +
           ":1), " + std::to_string(t.jobBytes) + " job bytes";
}

std::string SideText(uint64_t number, Binding binding) {
    if (number % 2 == 1) return ", front side";
    switch (binding) {
        case Binding::kLongEdge: return ", back side (turned 180 degrees)";
        case Binding::kShortEdge: return ", back side";
        case Binding::kUnknown: break;
    }
    return ", back side (turned 180 degrees if bound on the long edge)";
}

// Writes `prefix`, `text` and a line feed.
void ReportSink::Print(std::string_view prefix, std::string_view text) {
    // Written by length, as a string_view need not end in a zero.
    std::fwrite(prefix.data(), 1, prefix.size(), out_);
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fputc('\n', out_);
}

void ReportSink::PjlLine(std::string_view line) {
    // Only this exact text counts, and nothing sets the flag back for the life of the sink.
    if (line == "@PJL SET DUPLEX=ON") twoSided_ = true;
    Print("PJL: ", line);
}

void ReportSink::BeginPage(const PageInfo& page) {
    previewing_ = previews_ != nullptr && choices_.previewPages.Contains(page.number);
    if (!previewing_) return;
    // The binding must be given as long-edge: with kUnknown the preview is left as the job holds
    // it, and the page line only says that the side may be turned.
    bool turned = twoSided_ && page.number % 2 == 0 && choices_.binding == Binding::kLongEdge;
    previews_->Begin(page, choices_.previewWidth, turned);
}

void ReportSink::Rows(const uint8_t* row, uint32_t count) {
    if (previewing_) previews_->Rows(row, count);
}

void ReportSink::EndPage(const PageInfo& page) {
    // The preview is completed first, so if that throws, the page gets no line.
    if (previewing_) previews_->End();
    previewing_ = false;
    std::string line = FormatPageLine(page);
    if (twoSided_) line += SideText(page.number, choices_.binding);
    Print("", line);
}

void ReportSink::CancelPadding(uint64_t offset) { Print("Cancelled: ", FormatCancelPadding(offset)); }

void ReportSink::AbortPage() {
    // Needs no look at previewing_, as Discard does nothing when no preview is open.
    if (previews_ != nullptr) previews_->Discard();
    previewing_ = false;
}

void ReportSink::TrailerLine(std::string_view line) { Print("Trailer: ", line); }

void ReportSink::End(const JobTotals& totals) { Print("", FormatTotalLine(totals)); }
