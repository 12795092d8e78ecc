// Where a decoded page's content lies; see page-content.h.
#include "page-content.h"

#include <algorithm>

Content ContentOf(const DecodedPage& page) {
    Content content;
    const std::size_t bytes = page.bitsPerPixel / 8;
    long redCount = 0, redX = 0, redY = 0;
    for (long y = 0; y < static_cast<long>(page.height); ++y) {
        for (long x = 0; x < static_cast<long>(page.width); ++x) {
            const uint8_t* p = page.pixels.data() + static_cast<std::size_t>(y) * page.bytesPerLine + x * bytes;
            const bool dark = std::any_of(p, p + bytes, [](uint8_t value) { return value < 128; });
            if (!dark) continue;
            if (content.left < 0 || x < content.left) content.left = x;
            if (x > content.right) content.right = x;
            if (content.top < 0) content.top = y;
            content.bottom = y;
            if (bytes == 3 && p[0] > 160 && p[1] < 90 && p[2] < 90) {
                ++redCount;
                redX += x;
                redY += y;
            }
        }
    }
    if (redCount > 0) {
        content.redX = redX / redCount;
        content.redY = redY / redCount;
    }
    return content;
}
