// This file is compiled with -ffp-contract=off: the grey values are exact
// only when every product is rounded before it is added.
#include "gray-convert.h"

#include <array>

namespace {

// The products of each channel value with its weight. A table entry is the
// same double that the multiplication gives, so looking it up changes no
// result while saving the multiplications.
struct Weights {
    std::array<double, 256> red, green, blue;
};

const Weights& ChannelProducts() {
    static const Weights weights = [] {
        Weights w{};
        for (int v = 0; v < 256; ++v) {
            w.red[v] = static_cast<double>(v) * 0.3;
            w.green[v] = static_cast<double>(v) * 0.59;
            w.blue[v] = static_cast<double>(v) * 0.11;
        }
        return w;
    }();
    return weights;
}

}  // namespace

void ConvertRowToGray(uint8_t* gray, const uint8_t* rgb, int64_t count) {
    const Weights& w = ChannelProducts();
    for (int64_t i = 0; i < count; ++i, rgb += 3) {
        double value = (w.blue[rgb[2]] + w.green[rgb[1]]) + w.red[rgb[0]];
        gray[i] = static_cast<uint8_t>(value);
    }
}
