// Where a decoded page's content lies, for the tests of how documents are
// placed on the page.
#pragma once

#include "raster-decode.h"

// The box of a page's dark pixels and the middle of its red ones, in
// pixels (all -1 when there are none).
struct Content {
    long left = -1, top = -1, right = -1, bottom = -1;
    long redX = -1, redY = -1;
};

Content ContentOf(const DecodedPage& page);

// The Ghostscript program of a 400 x 200 photo, dark with a red square in
// its top-left corner (the corner shows how the photo was turned).
inline constexpr const char* kLandscapePhoto =
    "%!PS\n0 setgray 0 0 400 200 rectfill 1 0 0 setrgbcolor 0 100 100 100 rectfill showpage\n";
