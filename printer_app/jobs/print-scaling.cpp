// print-scaling resolved for one document; see print-scaling.h.
#include "jobs/print-scaling.h"

#include <cmath>

namespace {

// How far a document's size (or shape) may be from the page's for "auto"
// to fill the page with it: a twentieth.
constexpr double kFillTolerance = 0.05;

bool About(double value, double target) { return target > 0 && std::fabs(value / target - 1.0) <= kFillTolerance; }

}  // namespace

PageScaling ResolveScaling(pappl_scaling_t asked, const ScalingSizes& sizes) {
    if ((asked & PAPPL_SCALING_FILL) != 0) return PageScaling::kFill;
    if ((asked & PAPPL_SCALING_FIT) != 0) return PageScaling::kFit;
    if ((asked & PAPPL_SCALING_NONE) != 0) return PageScaling::kNone;
    if ((asked & PAPPL_SCALING_AUTO_FIT) != 0) {
        const bool fits = sizes.documentWidth <= sizes.areaWidth * (1 + kFillTolerance) &&
                          sizes.documentHeight <= sizes.areaHeight * (1 + kFillTolerance);
        return fits ? PageScaling::kNone : PageScaling::kFit;
    }
    // "auto", and whatever else PAPPL gives.
    if (sizes.documentHeight <= 0 || sizes.pageHeight <= 0) return PageScaling::kFit;
    const bool aboutThePage =
        sizes.byShape ? About(sizes.documentWidth / sizes.documentHeight, sizes.pageWidth / sizes.pageHeight)
                        : About(sizes.documentWidth, sizes.pageWidth) && About(sizes.documentHeight, sizes.pageHeight);
    return aboutThePage ? PageScaling::kFill : PageScaling::kFit;
}
