// Images as pages: an image's rows, top to bottom, scaled as print-scaling
// asks (fitted to the printable area, filling the page, at its own size),
// turned as orientation-requested asks or to suit the page, centred, and
// sent to zxfilter as one PPM page. Only one source row is held at a time
// unless the image is turned.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jobs/filter-process.h"
#include "jobs/job-setup.h"
#include "model/model-info.h"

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

// An image's size in pixels and the resolution it states (0: none).
struct ImageSize {
    unsigned width = 0, height = 0;
    double xDpi = 0, yDpi = 0;
};

// Where an image goes on the job's page, in pixels of the page: the
// rectangle it covers (beyond the page where it is cropped), its size in
// the image's own orientation, and its turn (degrees counter-clockwise: 0,
// 90, 180, 270).
struct ImagePlacement {
    long left = 0, top = 0, width = 1, height = 1;
    long sourceWidth = 1, sourceHeight = 1;
    int turn = 0;
};

// Places the image as print-scaling `scaling` asks (print-scaling.h),
// turned by `turn`, centred on the page.
ImagePlacement PlaceImage(const PrinterJobSetup& setup, const ModelInfo& model, int dpi, const ImageSize& image,
                          pappl_scaling_t scaling, int turn);

// The turn orientation-requested `asked` gives an image; with none asked,
// a landscape image goes on a portrait page turned (and a portrait one on
// a landscape page).
int ImageTurn(std::optional<ipp_orient_t> asked, const ImageSize& image, long pageWidth, long pageHeight);

// Sends the image as one page, placed by PlaceImage (turned rows: see
// image-turn.h); what lies beyond the page is cropped.
ImagePageResult SendImagePage(FilterProcess& filter, const PrinterJobSetup& setup, const ImagePlacement& place,
                              ImageRows& rows);

// Reads every row of `rows` (a check of the whole image). Returns "" or the
// image's fault.
std::string ReadAllRows(ImageRows& rows);

// How one image format is read.
struct ImageFormat {
    // Reads the whole image once, so that a damaged one ends the job before
    // any of it reaches the printer; sets the image's size and resolution.
    // Returns "" or the image's fault.
    std::string (*check)(const std::string& path, ImageSize& size);
    // The image's rows for a page placed at `place`, or nullptr and a message.
    std::unique_ptr<ImageRows> (*open)(const std::string& path, const ImagePlacement& place, std::string& error);
};

// Prints a whole image job, scaled and turned as the job asks: collated
// copies send the page again; two-sided, each copy starts on a sheet of its
// own.
bool PrintImage(pappl_job_t* job, pappl_device_t* device, const ImageFormat& format);
