// The resolution the pages are made at; see render-resolution.h.
#include "model/render-resolution.h"

#include <cstdlib>
#include <string>

int RenderDpi() {
    const char* text = std::getenv("ZXPRINTER_DPI");
    if (text == nullptr || *text == '\0') return 600;
    for (int dpi : {150, 300, 600}) {
        if (std::to_string(dpi) == text) return dpi;
    }
    return 0;
}
