/*
 * Fills a zeroed page header from the job settings, each value at its field's offset; bytes not
 * set here stay zero.
 */
#include "pwg-header.h"

#include <cstring>

namespace {

using namespace pwg_field;

constexpr uint32_t kResolution = 600;

// The terminator is not copied: the zeroed header already ends the text, which must be shorter
// than its field.
void PutString(uint8_t* header, std::size_t offset, const char* text) {
    std::memcpy(header + offset, text, std::strlen(text));
}

// A 16-bit setting, sign-extended to 32 bits.
uint32_t Extend(int16_t value) { return static_cast<uint32_t>(static_cast<int32_t>(value)); }

}  // namespace

std::array<uint8_t, kPwgHeaderSize> BuildPwgHeader(const JobSettings& settings) {
    std::array<uint8_t, kPwgHeaderSize> header{};
    uint8_t* h = header.data();
    bool colour = settings.monoColor != kMonoColorMono;
    PutString(h, kPwgRaster, "PwgRaster");
    PutString(h, kMediaType, "auto");
    PutPwgNumber(h, kHWResolution, kResolution);
    PutPwgNumber(h, kHWResolution + 4, kResolution);
    PutPwgNumber(h, kPageSize, Extend(settings.paperWidth));
    PutPwgNumber(h, kPageSize + 4, Extend(settings.paperHeight));
    PutPwgNumber(h, kWidth, Extend(settings.pixelWidth));
    PutPwgNumber(h, kHeight, Extend(settings.pixelHeight));
    PutPwgNumber(h, kBitsPerColor, 8);
    PutPwgNumber(h, kBitsPerPixel, colour ? 24 : 8);
    // Grey takes one byte per pixel, so 4960 pixels make a 4960-byte row; colour uses the row
    // length in the settings.
    PutPwgNumber(h, kBytesPerLine,
              colour ? static_cast<uint32_t>(settings.bytesPerLine) : Extend(settings.pixelWidth));
    PutPwgNumber(h, kColorSpace, colour ? kColorSpaceSRGB : kColorSpaceSGray);
    PutPwgNumber(h, kNumColors, colour ? 3 : 1);
    return header;
}
