#include "job-report.h"

namespace {

// The name shown for a checked colour space.
const char* ColorSpaceName(uint32_t colorSpace) { return colorSpace == kColorSpaceSRGB ? "sRGB" : "sGray"; }

}  // namespace

std::string FormatRatio(uint64_t rawBytes, uint64_t encodedBytes) {
    if (encodedBytes == 0) return "0.0";
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(rawBytes) / static_cast<double>(encodedBytes));
    return text;
}

std::string FormatPageLine(const PageInfo& page) {
    const PageHeader& h = page.header;
    std::string resolution = std::to_string(h.xResolution);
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

// Writes `prefix`, `text` and a line feed.
void ReportSink::Print(std::string_view prefix, std::string_view text) {
    std::fwrite(prefix.data(), 1, prefix.size(), out_);
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fputc('\n', out_);
}

void ReportSink::PjlLine(std::string_view line) { Print("PJL: ", line); }

void ReportSink::BeginPage(const PageInfo& page) {
    if (previews_ != nullptr) previews_->Begin(page);
}

void ReportSink::Rows(const uint8_t* row, uint32_t count) {
    if (previews_ != nullptr) previews_->Rows(row, count);
}

void ReportSink::EndPage(const PageInfo& page) {
    if (previews_ != nullptr) previews_->End();
    Print("", FormatPageLine(page));
}

void ReportSink::AbortPage() {
    if (previews_ != nullptr) previews_->Discard();
}

void ReportSink::TrailerLine(std::string_view line) { Print("Trailer: ", line); }

void ReportSink::End(const JobTotals& totals) { Print("", FormatTotalLine(totals)); }
