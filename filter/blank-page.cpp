// Blank-page skipping: with ZXSkipBlank ON, pages whose every byte is white
// (0xFF) are left out of the print stream.
#include <algorithm>
#include <array>
#include <cstring>

#include "raster-state.h"
#include "zxfiletool.h"

namespace {

// The page is compared with this block of white, one block at a time.
constexpr std::size_t kWhiteBlockSize = 4096;

bool IsAllWhite(const uint8_t* bytes, std::size_t size) {
    static const auto white = [] {
        std::array<uint8_t, kWhiteBlockSize> block;
        block.fill(0xFF);
        return block;
    }();
    while (size > 0) {
        std::size_t piece = std::min(size, kWhiteBlockSize);
        if (std::memcmp(bytes, white.data(), piece) != 0) return false;
        bytes += piece;
        size -= piece;
    }
    return true;
}

}  // namespace

int16_t IsBlankPage(const JobSettings& settings, RasterState& state) {
    const char* skipBlank = FindCurrentValueText("ZXSkipBlank", &g_RcInfo);
    if (skipBlank == nullptr) return 0;
    state.pageFlags &= static_cast<uint16_t>(~kPageBlank);
    if (std::strcmp(skipBlank, "ON") != 0) return 0;
    if ((state.pageFlags & kSheetFiller) != 0) return 0;
    int64_t size = static_cast<int64_t>(settings.pixelHeight) * settings.bytesPerLine;
    if (size <= 0 || state.bandBuffer == nullptr) return 0;
    if (!IsAllWhite(state.bandBuffer, static_cast<std::size_t>(size))) return 0;
    state.pageFlags |= kPageBlank;
    return 1;
}
