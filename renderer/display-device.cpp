#include "display-device.h"

namespace {

// Ghostscript's error for a device that cannot go on (gs_error_ioerror).
constexpr int kIoError = -12;

}  // namespace

display_callback* DisplayDevice::callbacks() {
    table_.size = sizeof table_;
    table_.version_major = DISPLAY_VERSION_MAJOR;
    table_.version_minor = DISPLAY_VERSION_MINOR;
    table_.display_open = Open;
    table_.display_preclose = PreClose;
    table_.display_close = Close;
    table_.display_presize = PreSize;
    table_.display_size = Size;
    table_.display_sync = Sync;
    table_.display_page = Page;
    table_.display_update = nullptr;
    table_.display_memalloc = MemAlloc;
    table_.display_memfree = MemFree;
    table_.display_separation = nullptr;
    table_.display_adjust_band_height = AdjustBandHeight;
    table_.display_rectangle_request = RectangleRequest;
    return &table_;
}

unsigned int DisplayDevice::Format() {
    return static_cast<unsigned int>(DISPLAY_COLORS_RGB) | static_cast<unsigned int>(DISPLAY_ALPHA_NONE) |
           static_cast<unsigned int>(DISPLAY_DEPTH_8) | static_cast<unsigned int>(DISPLAY_BIGENDIAN) |
           static_cast<unsigned int>(DISPLAY_TOPFIRST) | static_cast<unsigned int>(DISPLAY_CHUNKY);
}

int DisplayDevice::PreSize(void* handle, void*, int width, int height, int, unsigned int) {
    auto* self = static_cast<DisplayDevice*>(handle);
    self->width_ = width;
    self->height_ = height;
    return 0;
}

int DisplayDevice::Size(void* handle, void*, int width, int height, int, unsigned int, unsigned char*) {
    auto* self = static_cast<DisplayDevice*>(handle);
    self->width_ = width;
    self->height_ = height;
    return 0;
}

int DisplayDevice::AdjustBandHeight(void* handle, void*, int bandHeight) {
    // The rectangles asked for are Ghostscript's own bands: a rectangle
    // across two of its bands is not rendered whole.
    static_cast<DisplayDevice*>(handle)->bandHeight_ = bandHeight;
    return 0;
}

int DisplayDevice::RectangleRequest(void* handle, void*, void** memory, int* ox, int* oy, int* raster,
                                    int* planeRaster, int* x, int* y, int* w, int* h) {
    return static_cast<DisplayDevice*>(handle)->Request(memory, ox, oy, raster, planeRaster, x, y, w, h);
}

// Each request says that the rectangle given out before is rendered: it is
// sent, and the next band of the page is given out, until the page ends.
int DisplayDevice::Request(void** memory, int* ox, int* oy, int* raster, int* planeRaster, int* x, int* y,
                           int* w, int* h) {
    *w = 0;
    *h = 0;
    if (failed_) return kIoError;
    if (bandOut_) {
        bandOut_ = false;
        if (!sink_.SendBand()) {
            failed_ = true;
            return kIoError;
        }
    }
    if (nextRow_ >= height_) {
        nextRow_ = 0;  // the page is done; the next request begins a new one
        return 0;
    }
    if (nextRow_ == 0 && !sink_.BeginPage(width_, height_)) {
        failed_ = true;
        return kIoError;
    }
    const int rows = bandHeight_ > 0 && bandHeight_ < height_ - nextRow_ ? bandHeight_ : height_ - nextRow_;
    uint8_t* band = sink_.NextBand(rows);
    if (band == nullptr) {
        failed_ = true;
        return kIoError;
    }
    *memory = band;
    *ox = 0;
    *oy = nextRow_;
    *raster = 3 * width_;
    *planeRaster = 0;
    *x = 0;
    *y = nextRow_;
    *w = width_;
    *h = rows;
    nextRow_ += rows;
    bandOut_ = true;
    return 0;
}
