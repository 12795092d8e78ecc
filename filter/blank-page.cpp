// Blank-page skipping: with ZXSkipBlank ON, pages whose every byte is white
// (0xFF) are left out of the print stream. The page body writer holds a
// page's header back while its rows are white and tests each row as it
// comes, so that a page is never held whole for the test.
#include <algorithm>
#include <array>
#include <cstring>

#include "raster-state.h"
#include "zxfiletool.h"

namespace {

// Bytes are compared with this block of white, one block at a time.
constexpr std::size_t kWhiteBlockSize = 4096;

}  // namespace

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

bool SkipBlankPages(const RasterState& state) {
    const char* skipBlank = FindCurrentValueText("ZXSkipBlank", &g_RcInfo);
    return skipBlank != nullptr && std::strcmp(skipBlank, "ON") == 0 && (state.pageFlags & kSheetFiller) == 0;
}
