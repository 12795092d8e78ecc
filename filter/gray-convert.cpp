// This file is compiled with -ffp-contract=off: the grey values are exact
// only when every product is rounded before it is added.
#include "gray-convert.h"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#define ZX_GREY_AVX2 1
#endif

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

#ifdef ZX_GREY_AVX2

// The grey of the 4 pixels in the low 12 bytes of `pixels`, as 32-bit
// values: the same double operations as the table, four at a time.
__attribute__((target("avx2"))) inline __m128i GreyOfFour(__m128i pixels) {
    const __m128i red = _mm_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1);
    const __m128i green = _mm_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1);
    const __m128i blue = _mm_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
    __m256d r = _mm256_cvtepi32_pd(_mm_shuffle_epi8(pixels, red));
    __m256d g = _mm256_cvtepi32_pd(_mm_shuffle_epi8(pixels, green));
    __m256d b = _mm256_cvtepi32_pd(_mm_shuffle_epi8(pixels, blue));
    __m256d sum = _mm256_add_pd(_mm256_mul_pd(b, _mm256_set1_pd(0.11)), _mm256_mul_pd(g, _mm256_set1_pd(0.59)));
    return _mm256_cvttpd_epi32(_mm256_add_pd(sum, _mm256_mul_pd(r, _mm256_set1_pd(0.3))));
}

// 16 pixels (48 bytes) at a time. Runs of white, the most common pixels of
// a printed page, are found by one comparison and need no arithmetic.
__attribute__((target("avx2"))) void ConvertByAvx2(uint8_t* gray, const uint8_t* rgb, int64_t count) {
    const __m128i white = _mm_set1_epi8(-1);
    int64_t i = 0;
    for (; i + 16 <= count; i += 16, rgb += 48) {
        __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb));
        __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 16));
        __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 32));
        __m128i all = _mm_and_si128(_mm_and_si128(x0, x1), x2);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(all, white)) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(gray + i), white);
            continue;
        }
        __m128i a = GreyOfFour(x0);
        __m128i b = GreyOfFour(_mm_alignr_epi8(x1, x0, 12));
        __m128i c = GreyOfFour(_mm_alignr_epi8(x2, x1, 8));
        __m128i d = GreyOfFour(_mm_srli_si128(x2, 4));
        __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(a, b), _mm_packus_epi32(c, d));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(gray + i), bytes);
    }
    ConvertRowToGrayPlain(gray + i, rgb, count - i);
}

#endif

using Converter = void (*)(uint8_t*, const uint8_t*, int64_t);

Converter ChooseConverter() {
#ifdef ZX_GREY_AVX2
    if (__builtin_cpu_supports("avx2")) return ConvertByAvx2;
#endif
    return ConvertRowToGrayPlain;
}

}  // namespace

void ConvertRowToGrayPlain(uint8_t* gray, const uint8_t* rgb, int64_t count) {
    const Weights& w = ChannelProducts();
    for (int64_t i = 0; i < count; ++i, rgb += 3) {
        double value = (w.blue[rgb[2]] + w.green[rgb[1]]) + w.red[rgb[0]];
        gray[i] = static_cast<uint8_t>(value);
    }
}

void ConvertRowToGray(uint8_t* gray, const uint8_t* rgb, int64_t count) {
    static const Converter convert = ChooseConverter();
    if (count > 0) convert(gray, rgb, count);
}
