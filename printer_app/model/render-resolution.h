// The resolution the pages are made at (render-resolution.cpp).
#pragma once

// 600 dpi unless ZXPRINTER_DPI picks 150 or 300 for quick test jobs; 0 for
// any other value.
int RenderDpi();
