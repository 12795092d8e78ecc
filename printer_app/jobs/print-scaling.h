// print-scaling as IPP Everywhere defines it, resolved for one document:
// "auto" fills the page with a document about the page's size (a photo of
// the page's shape), and fits any other into the printable area;
// "auto-fit" fits a document only when it does not fit as it is.
#pragma once

#include <pappl/pappl.h>

// How a document goes on the page once print-scaling is resolved.
enum class PageScaling {
    kFill,  // scaled to cover the whole page, centred, cropped
    kFit,   // scaled to fit the printable area, centred
    kNone,  // at its own size, centred, cropped
};

// A document's size and the page's, in one unit (points, pixels). For an
// image, whose size is only as good as the resolution it states, "auto"
// goes by its shape (`byShape`).
struct ScalingSizes {
    double documentWidth = 0, documentHeight = 0;
    double pageWidth = 0, pageHeight = 0;
    double areaWidth = 0, areaHeight = 0;  // the printable area
    bool byShape = false;
};

// The scaling `asked` (PAPPL's print-scaling of the job, with the
// printer's default) comes to for a document of `sizes`.
PageScaling ResolveScaling(pappl_scaling_t asked, const ScalingSizes& sizes);
