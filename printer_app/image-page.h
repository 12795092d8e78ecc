// Images as pages: an image's rows, top to bottom, scaled to fit the
// printable area of the job's page, centred, and sent to zxfilter as one
// PPM page. Only one source row is held at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "filter-process.h"
#include "printer-app.h"

// The rows of an image as 8-bit RGB, read once from the top.
class ImageRows {
public:
    virtual ~ImageRows() = default;
    virtual unsigned width() const = 0;
    virtual unsigned height() const = 0;
    // Reads the next row into `rgb` (width() * 3 bytes). Returns "" or a
    // message for a damaged image.
    virtual std::string Next(unsigned char* rgb) = 0;
};

// The result of sending one image page.
struct ImagePageResult {
    bool sent = false;   // the whole page reached zxfilter
    std::string error;   // the image's fault, if it had one
};

// The size an image of `width` x `height` pixels takes on the job's page,
// in pixels, and where it starts.
struct ImagePlacement {
    long left = 0, top = 0, width = 1, height = 1;
};
ImagePlacement PlaceImage(const PrinterJobSetup& setup, const ModelInfo& model, int dpi, unsigned width,
                          unsigned height);

// Sends the image as one page, fitted by PlaceImage.
ImagePageResult SendImagePage(FilterProcess& filter, const PrinterJobSetup& setup, const ImagePlacement& place,
                              ImageRows& rows);

// Reads every row of `rows` (a check of the whole image). Returns "" or the
// image's fault.
std::string ReadAllRows(ImageRows& rows);

// How one image format is read.
struct ImageFormat {
    // Reads the whole image once, so that a damaged one ends the job before
    // any of it reaches the printer; sets the image's size. Returns "" or
    // the image's fault.
    std::string (*check)(const std::string& path, unsigned& width, unsigned& height);
    // The image's rows for a page placed at `place`, or nullptr and a message.
    std::unique_ptr<ImageRows> (*open)(const std::string& path, const ImagePlacement& place, std::string& error);
};

// Prints a whole image job: collated copies send the page again; two-sided,
// each copy starts on a sheet of its own.
bool PrintImage(pappl_job_t* job, pappl_device_t* device, const ImageFormat& format);
