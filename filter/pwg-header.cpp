/*
 * Fills a zeroed, fixed-size page header from the job's settings, storing each value at its fixed
 * offset, so a field not set here goes out as zero.
 */
#include "pwg-header.h"

#include <cstring>

namespace {

using namespace pwg_field;

constexpr uint32_t kResolution = 600;
constexpr uint32_t kColorSpaceSGray = 18;
constexpr uint32_t kColorSpaceSRGB = 19;

// Copies the text without its terminating NUL; the zeroed header supplies that, so the text must
// be shorter than its field.
void PutString(uint8_t* header, std::size_t offset, const char* text) {
    std::memcpy(header + offset, text, std::strlen(text));
}

// Shifts put the most significant byte first whatever the host's byte order: 600 (0x258) is stored
// as 00 00 02 58.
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
    PutString(h, kPwgRaster, "PwgRaster");
    PutString(h, kMediaType, "auto");
    PutNumber(h, kHWResolution, kResolution);
    PutNumber(h, kHWResolution + 4, kResolution);
    PutNumber(h, kPageSize, Extend(settings.paperWidth));
    PutNumber(h, kPageSize + 4, Extend(settings.paperHeight));
    PutNumber(h, kWidth, Extend(settings.pixelWidth));
    PutNumber(h, kHeight, Extend(settings.pixelHeight));
    PutNumber(h, kBitsPerColor, 8);
    PutNumber(h, kBitsPerPixel, colour ? 24 : 8);
    // A grey pixel takes one byte, so the row length equals the pixel width; colour uses the
    // length carried in the settings.
    PutNumber(h, kBytesPerLine,
              colour ? static_cast<uint32_t>(settings.bytesPerLine) : Extend(settings.pixelWidth));
    PutNumber(h, kColorSpace, colour ? kColorSpaceSRGB : kColorSpaceSGray);
    PutNumber(h, kNumColors, colour ? 3 : 1);
    return header;
}
