/*
 * Unpacks one run-length coded row from a byte source. The first byte says how often the row is
 * repeated; after it come runs, each a code byte followed by pixel data, until bytesPerLine bytes
 * are produced. A fault ends the row at once and is returned with its offset and the bytes
 * produced so far.
 */
#include "row-decoder.h"

#include <cstring>

namespace {

constexpr int kUndefinedRunByte = 0x80;
constexpr unsigned kMaxPixelSize = 8;

}  // namespace

RowResult DecodeRow(ByteSource& source, uint64_t bytesPerLine, unsigned pixelSize, uint8_t* row) {
    RowResult result;
    int repeat = source.Get();
    if (repeat < 0) {
        result.fault = RowFault::kCutShort;
        result.faultOffset = source.offset();
        return result;
    }
    // A byte of 0 means one row, 255 means 256.
    result.repeat = static_cast<uint32_t>(repeat) + 1;

    uint64_t done = 0;
    while (done < bytesPerLine) {
        // Taken before the code byte is read, so that a fault in the run points at that byte.
        uint64_t runOffset = source.offset();
        int code = source.Get();
        if (code < 0) {
            result.fault = RowFault::kCutShort;
            result.faultOffset = source.offset();
            break;
        }
        if (code == kUndefinedRunByte) {
            result.fault = RowFault::kBadRunByte;
            result.faultOffset = runOffset;
            break;
        }
        bool literal = code > kUndefinedRunByte;
        // Code 2 repeats one pixel 3 times; code 254 is followed by 257 - 254 = 3 literal pixels.
        uint64_t pixels = literal ? 257u - static_cast<unsigned>(code) : static_cast<unsigned>(code) + 1u;
        uint64_t bytes = pixels * pixelSize;
        // Tested before the run is written, which keeps it inside the row. The subtraction cannot
        // wrap, as done is below bytesPerLine here.
        if (bytes > bytesPerLine - done) {
            result.fault = RowFault::kTooLong;
            result.faultOffset = runOffset;
            break;
        }
        uint8_t* out = row == nullptr ? nullptr : row + done;
        if (literal) {
            std::size_t got = source.Read(out, bytes);
            if (got < bytes) {
                // The part of a literal run that did arrive counts as produced; a cut pixel of a
                // repeat run does not.
                done += got;
                result.fault = RowFault::kCutShort;
                result.faultOffset = source.offset();
                break;
            }
        } else {
            // pixelSize must not exceed kMaxPixelSize. The pixel is read even when there is no row
            // to fill, so that the source moves past it.
            uint8_t pixel[kMaxPixelSize];
            std::size_t got = source.Read(pixel, pixelSize);
            if (got < pixelSize) {
                result.fault = RowFault::kCutShort;
                result.faultOffset = source.offset();
                break;
            }
            if (out != nullptr) {
                for (uint64_t i = 0; i < pixels; ++i) std::memcpy(out + i * pixelSize, pixel, pixelSize);
            }
        }
        done += bytes;
    }
    result.produced = done;
    return result;
}
