#include "page-header.h"

#include <utility>

namespace {

// Field offsets in the header; every number is 32-bit big-endian.
constexpr std::size_t kOffHWResolution = 276;
constexpr std::size_t kOffPageSize = 352;
constexpr std::size_t kOffWidth = 372;
constexpr std::size_t kOffHeight = 376;
constexpr std::size_t kOffBitsPerColor = 384;
constexpr std::size_t kOffBitsPerPixel = 388;
constexpr std::size_t kOffBytesPerLine = 392;
constexpr std::size_t kOffColorSpace = 400;
constexpr std::size_t kOffNumColors = 420;

// Every page header starts with this mark, zero-terminated.
constexpr std::string_view kMark{"PwgRaster\0", 10};

// The big-endian number at `offset`.
uint32_t Number(std::string_view bytes, std::size_t offset) {
    auto byte = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

// A fault in the field at `offset`.
std::optional<HeaderFault> Fault(std::string what, std::size_t offset) {
    return HeaderFault{std::move(what), offset};
}

// "<field> <value>".
std::string Named(const char* field, uint32_t value) { return std::string(field) + " " + std::to_string(value); }

}  // namespace

PageHeader ParsePageHeader(std::string_view bytes) {
    PageHeader h;
    h.xResolution = Number(bytes, kOffHWResolution);
    h.yResolution = Number(bytes, kOffHWResolution + 4);
    h.pageWidth = Number(bytes, kOffPageSize);
    h.pageHeight = Number(bytes, kOffPageSize + 4);
    h.width = Number(bytes, kOffWidth);
    h.height = Number(bytes, kOffHeight);
    h.bitsPerColor = Number(bytes, kOffBitsPerColor);
    h.bitsPerPixel = Number(bytes, kOffBitsPerPixel);
    h.bytesPerLine = Number(bytes, kOffBytesPerLine);
    h.colorSpace = Number(bytes, kOffColorSpace);
    h.numColors = Number(bytes, kOffNumColors);
    return h;
}

std::optional<HeaderFault> CheckPageHeader(std::string_view bytes, const PageHeader& h) {
    if (bytes.substr(0, kMark.size()) != kMark) return Fault("page header without its \"PwgRaster\" mark", 0);
    if (h.colorSpace != kColorSpaceSGray && h.colorSpace != kColorSpaceSRGB) {
        return Fault("unsupported " + Named("ColorSpace", h.colorSpace), kOffColorSpace);
    }
    if (h.bitsPerColor != 8) return Fault("unsupported " + Named("BitsPerColor", h.bitsPerColor), kOffBitsPerColor);
    uint32_t colours = h.colorSpace == kColorSpaceSRGB ? 3 : 1;
    std::string space = Named("ColorSpace", h.colorSpace);
    if (h.bitsPerPixel != 8 && h.bitsPerPixel != 24) {
        return Fault("unsupported " + Named("BitsPerPixel", h.bitsPerPixel), kOffBitsPerPixel);
    }
    if (h.bitsPerPixel != 8 * colours) {
        return Fault(Named("BitsPerPixel", h.bitsPerPixel) + " does not match " + space, kOffBitsPerPixel);
    }
    if (h.numColors != colours) {
        return Fault(Named("NumColors", h.numColors) + " does not match " + space, kOffNumColors);
    }
    if (h.width == 0) return Fault("zero Width", kOffWidth);
    if (h.height == 0) return Fault("zero Height", kOffHeight);
    if (static_cast<uint64_t>(h.width) * colours != h.bytesPerLine) {
        return Fault(Named("BytesPerLine", h.bytesPerLine) + " does not match " + Named("Width", h.width),
                     kOffBytesPerLine);
    }
    return std::nullopt;
}
