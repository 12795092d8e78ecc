// The printers' icons; see printer-icons.h. Each icon is drawn from a few
// shapes in a unit square, several samples a pixel for smooth edges, and
// written as PNG by libpng.
#include "model/printer-icons.h"

#include <png.h>

#include <array>
#include <cstdio>
#include <cstdint>
#include <mutex>
#include <vector>

namespace {

constexpr std::array<int, 3> kIconSizes = {48, 128, 512};
// Samples a pixel along each axis.
constexpr int kSamples = 4;

struct Rgba {
    std::uint8_t r, g, b, a;
};

// A rectangle of the unit square (y downwards) with rounded corners, or a
// circle when `round` is set (x0..x1 is then its width).
struct Shape {
    double x0, y0, x1, y1;
    double radius;
    Rgba color;
    bool round = false;
};

constexpr Rgba kOutline{0x45, 0x4b, 0x52, 0xff};
constexpr Rgba kBody{0xdd, 0xe1, 0xe5, 0xff};
constexpr Rgba kTop{0xbb, 0xc1, 0xc7, 0xff};
constexpr Rgba kSlot{0x2e, 0x33, 0x38, 0xff};
constexpr Rgba kPaper{0xff, 0xff, 0xff, 0xff};
constexpr Rgba kInk{0x5a, 0x62, 0x6b, 0xff};
constexpr Rgba kDisplay{0x23, 0x4e, 0x5e, 0xff};
constexpr Rgba kLight{0x2e, 0xb8, 0x4a, 0xff};
constexpr Rgba kTray{0xa3, 0xa9, 0xaf, 0xff};

// Back to front: a later shape covers an earlier one.
constexpr Shape kShapes[] = {
    // The sheet coming out of the top, its lines of print.
    {0.255, 0.045, 0.745, 0.36, 0.01, kOutline},
    {0.275, 0.065, 0.725, 0.36, 0.0, kPaper},
    {0.32, 0.12, 0.68, 0.14, 0.0, kInk},
    {0.32, 0.18, 0.62, 0.20, 0.0, kInk},
    {0.32, 0.24, 0.66, 0.26, 0.0, kInk},
    // The body, its top and the output slot.
    {0.06, 0.29, 0.94, 0.82, 0.07, kOutline},
    {0.085, 0.315, 0.915, 0.795, 0.05, kBody},
    {0.085, 0.315, 0.915, 0.41, 0.05, kTop},
    {0.20, 0.335, 0.80, 0.37, 0.015, kSlot},
    // The panel: a display and a ready light.
    {0.62, 0.46, 0.85, 0.54, 0.015, kDisplay},
    {0.70, 0.585, 0.76, 0.645, 0.0, kLight, true},
    // The paper tray and its handle.
    {0.13, 0.68, 0.87, 0.90, 0.03, kOutline},
    {0.15, 0.70, 0.85, 0.88, 0.02, kTray},
    {0.38, 0.77, 0.62, 0.80, 0.015, kSlot},
};

bool Inside(const Shape& shape, double x, double y) {
    if (shape.round) {
        const double cx = (shape.x0 + shape.x1) / 2, cy = (shape.y0 + shape.y1) / 2, r = (shape.x1 - shape.x0) / 2;
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
    }
    if (x < shape.x0 || x > shape.x1 || y < shape.y0 || y > shape.y1) return false;
    // Rounded corners: outside the circle of the corner's radius.
    const double r = shape.radius;
    const double dx = x < shape.x0 + r ? shape.x0 + r - x : x > shape.x1 - r ? x - (shape.x1 - r) : 0;
    const double dy = y < shape.y0 + r ? shape.y0 + r - y : y > shape.y1 - r ? y - (shape.y1 - r) : 0;
    return dx * dx + dy * dy <= r * r;
}

// The icon's pixels, `size` by `size`, RGBA (not premultiplied).
std::vector<std::uint8_t> Draw(int size) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4);
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double x = (px + (sx + 0.5) / kSamples) / size;
                    const double y = (py + (sy + 0.5) / kSamples) / size;
                    const Shape* top = nullptr;
                    for (const Shape& shape : kShapes) {
                        if (Inside(shape, x, y)) top = &shape;
                    }
                    if (top == nullptr) continue;
                    r += top->color.r;
                    g += top->color.g;
                    b += top->color.b;
                    a += 255;
                }
            }
            std::uint8_t* out = &pixels[(static_cast<std::size_t>(py) * size + px) * 4];
            const double covered = a / 255;  // samples inside a shape
            out[0] = static_cast<std::uint8_t>(covered > 0 ? r / covered : 0);
            out[1] = static_cast<std::uint8_t>(covered > 0 ? g / covered : 0);
            out[2] = static_cast<std::uint8_t>(covered > 0 ? b / covered : 0);
            out[3] = static_cast<std::uint8_t>(a / (kSamples * kSamples));
        }
    }
    return pixels;
}

// `pixels` as PNG, or empty when libpng cannot write it.
std::vector<std::uint8_t> Png(int size, const std::vector<std::uint8_t>& pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t length = 0;
    if (png_image_write_to_memory(&image, nullptr, &length, 0, pixels.data(), 0, nullptr) == 0 || length == 0) {
        return {};
    }
    std::vector<std::uint8_t> png(length);
    if (png_image_write_to_memory(&image, png.data(), &length, 0, pixels.data(), 0, nullptr) == 0) return {};
    png.resize(length);
    return png;
}

// The icons, drawn once for the process (PAPPL keeps the pointers).
const std::array<std::vector<std::uint8_t>, kIconSizes.size()>& Icons() {
    static std::array<std::vector<std::uint8_t>, kIconSizes.size()> icons;
    static std::once_flag drawn;
    std::call_once(drawn, [] {
        for (std::size_t i = 0; i < kIconSizes.size(); ++i) icons[i] = Png(kIconSizes[i], Draw(kIconSizes[i]));
    });
    return icons;
}

}  // namespace

void SetPrinterIcons(pappl_pr_driver_data_t& data) {
    const auto& icons = Icons();
    for (std::size_t i = 0; i < icons.size() && i < std::size(data.icons); ++i) {
        if (icons[i].empty()) continue;
        pappl_icon_t& icon = data.icons[i];
        icon.filename[0] = '\0';
        icon.data = icons[i].data();
        icon.datalen = icons[i].size();
    }
}
