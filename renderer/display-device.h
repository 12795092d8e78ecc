// Ghostscript's display device, driven in its rectangle-request mode: it
// renders each page band by band into memory that the page sink gives out,
// and the sink passes every band on as soon as it is rendered.
#pragma once

#include <cstddef>

// Ghostscript's callback table, as its headers declare it.
#include <ghostscript/gdevdsp.h>

#include "page-sink.h"

class DisplayDevice {
public:
    explicit DisplayDevice(PageSink& sink) : sink_(sink) {}
    DisplayDevice(const DisplayDevice&) = delete;
    DisplayDevice& operator=(const DisplayDevice&) = delete;

    // The table to hand to Ghostscript through its callout, and the handle
    // it passes back to every callback.
    display_callback* callbacks();
    void* handle() { return this; }

    // The -dDisplayFormat value: 8-bit RGB, red first, top row first.
    static unsigned int Format();

    // True once the sink failed; the rendering was then stopped.
    bool failed() const { return failed_; }

private:
    static int Open(void*, void*) { return 0; }
    static int PreClose(void*, void*) { return 0; }
    static int Close(void*, void*) { return 0; }
    static int PreSize(void* handle, void* device, int width, int height, int raster, unsigned int format);
    static int Size(void* handle, void* device, int width, int height, int raster, unsigned int format,
                    unsigned char* image);
    static int Sync(void*, void*) { return 0; }
    static int Page(void*, void*, int, int) { return 0; }
    static void* MemAlloc(void*, void*, std::size_t) { return nullptr; }  // asks for rectangle requests
    static int MemFree(void*, void*, void*) { return 0; }
    static int AdjustBandHeight(void* handle, void* device, int bandHeight);
    static int RectangleRequest(void* handle, void* device, void** memory, int* ox, int* oy, int* raster,
                                int* planeRaster, int* x, int* y, int* w, int* h);

    int Request(void** memory, int* ox, int* oy, int* raster, int* planeRaster, int* x, int* y, int* w, int* h);

    PageSink& sink_;
    display_callback table_{};
    int width_ = 0;
    int height_ = 0;
    int bandHeight_ = 0;
    int nextRow_ = 0;        // the first row of the next band
    bool bandOut_ = false;   // a band is given out and not yet sent
    bool failed_ = false;
};
