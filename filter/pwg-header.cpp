#include "pwg-header.h"

#include <cstring>

namespace {

// Field offsets in the header; every number is 32-bit big-endian.
constexpr std::size_t kOffPwgRaster = 0;
constexpr std::size_t kOffMediaType = 128;
constexpr std::size_t kOffHWResolution = 276;
constexpr std::size_t kOffPageSize = 352;
constexpr std::size_t kOffWidth = 372;
constexpr std::size_t kOffHeight = 376;
constexpr std::size_t kOffBitsPerColor = 384;
constexpr std::size_t kOffBitsPerPixel = 388;
constexpr std::size_t kOffBytesPerLine = 392;
constexpr std::size_t kOffColorSpace = 400;
constexpr std::size_t kOffNumColors = 420;

constexpr uint32_t kResolution = 600;
constexpr uint32_t kColorSpaceSGray = 18;
constexpr uint32_t kColorSpaceSRGB = 19;

void PutString(uint8_t* header, std::size_t offset, const char* text) {
    std::memcpy(header + offset, text, std::strlen(text));
}

void PutNumber(uint8_t* header, std::size_t offset, uint32_t value) {
    header[offset] = static_cast<uint8_t>(value >> 24);
    header[offset + 1] = static_cast<uint8_t>(value >> 16);
    header[offset + 2] = static_cast<uint8_t>(value >> 8);
    header[offset + 3] = static_cast<uint8_t>(value);
}

// A 16-bit setting, sign-extended to 32 bits.
uint32_t Extend(int16_t value) { return static_cast<uint32_t>(static_cast<int32_t>(value)); }

}  // namespace

std::array<uint8_t, kPwgHeaderSize> BuildPwgHeader(const JobSettings& settings) {
    std::array<uint8_t, kPwgHeaderSize> header{};
    uint8_t* h = header.data();
    bool colour = settings.monoColor != kMonoColorMono;
    PutString(h, kOffPwgRaster, "PwgRaster");
    PutString(h, kOffMediaType, "auto");
    PutNumber(h, kOffHWResolution, kResolution);
    PutNumber(h, kOffHWResolution + 4, kResolution);
    PutNumber(h, kOffPageSize, Extend(settings.paperWidth));
    PutNumber(h, kOffPageSize + 4, Extend(settings.paperHeight));
    PutNumber(h, kOffWidth, Extend(settings.pixelWidth));
    PutNumber(h, kOffHeight, Extend(settings.pixelHeight));
    PutNumber(h, kOffBitsPerColor, 8);
    PutNumber(h, kOffBitsPerPixel, colour ? 24 : 8);
    PutNumber(h, kOffBytesPerLine,
              colour ? static_cast<uint32_t>(settings.bytesPerLine) : Extend(settings.pixelWidth));
    PutNumber(h, kOffColorSpace, colour ? kColorSpaceSRGB : kColorSpaceSGray);
    PutNumber(h, kOffNumColors, colour ? 3 : 1);
    return header;
}
