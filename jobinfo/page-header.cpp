/*
 * Turns the raw bytes of a page header into numbers, then tests them before any row is decoded.
 * Parsing judges nothing, so the values can be trusted only once the check has returned nothing. A
 * fault carries its field's offset within the header, to which the job reader adds the header's
 * own offset.
 */
#include "page-header.h"

#include <utility>

namespace {

using namespace pwg_field;

// A fault in the field at `offset`.
std::optional<HeaderFault> Fault(std::string what, std::size_t offset) {
    return HeaderFault{std::move(what), offset};
}

// "<field> <value>".
std::string Named(const char* field, uint32_t value) { return std::string(field) + " " + std::to_string(value); }

}  // namespace

PageHeader ParsePageHeader(std::string_view bytes) {
    PageHeader h;
    h.xResolution = PwgNumberAt(bytes, kHWResolution);
    h.yResolution = PwgNumberAt(bytes, kHWResolution + 4);
    h.pageWidth = PwgNumberAt(bytes, kPageSize);
    h.pageHeight = PwgNumberAt(bytes, kPageSize + 4);
    h.width = PwgNumberAt(bytes, kWidth);
    h.height = PwgNumberAt(bytes, kHeight);
    h.bitsPerColor = PwgNumberAt(bytes, kBitsPerColor);
    h.bitsPerPixel = PwgNumberAt(bytes, kBitsPerPixel);
    h.bytesPerLine = PwgNumberAt(bytes, kBytesPerLine);
    h.colorSpace = PwgNumberAt(bytes, kColorSpace);
    h.numColors = PwgNumberAt(bytes, kNumColors);
    return h;
}

std::optional<HeaderFault> CheckPageHeader(std::string_view bytes, const PageHeader& h) {
    if (bytes.substr(0, kPwgMark.size()) != kPwgMark) return Fault("page header without its \"PwgRaster\" mark", 0);
    if (h.colorSpace != kColorSpaceSGray && h.colorSpace != kColorSpaceSRGB) {
        return Fault("unsupported " + Named("ColorSpace", h.colorSpace), kColorSpace);
    }
    if (h.bitsPerColor != 8) return Fault("unsupported " + Named("BitsPerColor", h.bitsPerColor), kBitsPerColor);
    // Only the two accepted colour spaces get this far, so anything but sRGB is sGray with one
    // channel.
    uint32_t colours = h.colorSpace == kColorSpaceSRGB ? 3 : 1;
    std::string space = Named("ColorSpace", h.colorSpace);
    if (h.bitsPerPixel != 8 && h.bitsPerPixel != 24) {
        return Fault("unsupported " + Named("BitsPerPixel", h.bitsPerPixel), kBitsPerPixel);
    }
    // Both depths passed above, so this catches the wrong pairing: 24 bits with sGray fails, as 8
    // * 1 = 8.
    if (h.bitsPerPixel != 8 * colours) {
        return Fault(Named("BitsPerPixel", h.bitsPerPixel) + " does not match " + space, kBitsPerPixel);
    }
    if (h.numColors != colours) {
        return Fault(Named("NumColors", h.numColors) + " does not match " + space, kNumColors);
    }
    if (h.width == 0) return Fault("zero Width", kWidth);
    if (h.height == 0) return Fault("zero Height", kHeight);
    // Rows carry no padding: an sRGB Width of 100 needs exactly 300 bytes. The product is taken in
    // 64 bits because 1431655766 * 3 would wrap to 2 in 32 bits and match a BytesPerLine of 2.
    if (static_cast<uint64_t>(h.width) * colours != h.bytesPerLine) {
        return Fault(Named("BytesPerLine", h.bytesPerLine) + " does not match " + Named("Width", h.width),
                     kBytesPerLine);
    }
    return std::nullopt;
}
