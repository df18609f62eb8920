// Pixel-format converters and their selection.
//
// Each member walks the row in whole steps and finishes with a per-pixel tail, so every row
// length gives the per-pixel formula's bytes. On processors with AVX2 (asked once) the steps
// are 8 to 32 pixels of AVX2; otherwise SSE2 (part of every x86-64 processor) for the 16-bit
// members and plain 4-pixel steps for the 24- and 32-bit ones.
#include "demos/system/ddwin-win32/pixel_converters.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#define QUIL_PIXEL_AVX2 1
#endif

namespace {

inline uint16_t to_565_rgb(uint32_t p) {
    return uint16_t(((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x001F));
}
inline uint16_t to_565_bgr(uint32_t p) {
    return uint16_t(((p << 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 19) & 0x001F));
}
inline uint16_t to_555_rgb(uint32_t p) {
    return uint16_t(((p >> 9) & 0x7C00) | ((p >> 6) & 0x03E0) | ((p >> 3) & 0x001F));
}
inline uint16_t to_555_bgr(uint32_t p) {
    return uint16_t(((p << 7) & 0x7C00) | ((p >> 6) & 0x03E0) | ((p >> 19) & 0x001F));
}

inline void store16(uint8_t* d, uint16_t v) { std::memcpy(d, &v, 2); }
inline void store32(uint8_t* d, uint32_t v) { std::memcpy(d, &v, 4); }

#if defined(__SSE2__)
// Four 32-bit lanes holding 16-bit results become four 16-bit words. The lanes are
// sign-extended first so that the signed pack never saturates.
inline __m128i pack_low_words(__m128i lo, __m128i hi) {
    lo = _mm_srai_epi32(_mm_slli_epi32(lo, 16), 16);
    hi = _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16);
    return _mm_packs_epi32(lo, hi);
}

// 8 pixels per step into 16-bit words: `lane` computes one word per 32-bit lane.
template <class Lane, class Scalar>
inline void convert_16(const uint32_t* s, uint8_t* d, int count, Lane lane, Scalar scalar) {
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * i), pack_low_words(lane(a), lane(b)));
    }
    for (; i < count; ++i) store16(d + 2 * i, scalar(s[i]));
}

inline __m128i mask32(uint32_t m) { return _mm_set1_epi32(int(m)); }
#endif

#if defined(QUIL_PIXEL_AVX2)
bool avx2_allowed = true;
bool use_avx2() {
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported && avx2_allowed;
}

// 16-bit members: the kept top bits of each channel are masked, then two multiply-adds place
// them: one on the bytes (blue and green into the low half-word, red alone into the high one),
// one on the half-words; the sum lies three bits higher than the result, so it goes down by 3
// and is packed to words. The factors are per byte (blue, green, red, alpha) and per
// half-word (low, high).
template <uint32_t channel_mask, uint32_t byte_factors, uint32_t word_factors>
__attribute__((target("avx2"))) int avx2_16(const uint32_t* s, uint8_t* d, int count) {
    const __m256i mask = _mm256_set1_epi32(int(channel_mask));
    const __m256i bytes = _mm256_set1_epi32(int(byte_factors));
    const __m256i words = _mm256_set1_epi32(int(word_factors));
    auto lane = [&](__m256i p) __attribute__((target("avx2"))) {
        const __m256i halves = _mm256_maddubs_epi16(_mm256_and_si256(p, mask), bytes);
        return _mm256_srli_epi32(_mm256_madd_epi16(halves, words), 3);
    };
    int i = 0;
    auto step = [&](int at) __attribute__((target("avx2"))) {
        const __m256i a = lane(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + at)));
        const __m256i b = lane(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + at + 8)));
        // The pack works per 128-bit half: put the four quarters back in source order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 2 * at), packed);
    };
    for (; i + 32 <= count; i += 32) {
        step(i);
        step(i + 16);
    }
    for (; i + 16 <= count; i += 16) step(i);
    return i;
}

// 32-bit blue-first: one byte shuffle per 8 pixels, the top byte cleared.
__attribute__((target("avx2"))) int avx2_32_bgr(const uint32_t* s, uint8_t* d, int count) {
    const __m256i order = _mm256_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1,
                                           2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i), _mm256_shuffle_epi8(p, order));
    }
    return i;
}

// 24-bit: each half packs 4 pixels into its low 12 bytes, then the 24 bytes are gathered into
// the low end and stored 32 bytes wide; the 8 bytes past them are written again by the next
// step, so a step runs only while 32 bytes of the row are left.
template <bool blue_first>
__attribute__((target("avx2"))) int avx2_24(const uint32_t* s, uint8_t* d, int count) {
    const __m256i order = blue_first
        ? _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
                           2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)
        : _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                           0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    int i = 0;
    for (; 3 * i + 32 <= 3 * count; i += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(p, order), gather);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 3 * i), packed);
    }
    return i;
}
#endif

}  // namespace

void pixel_convert_32_rgb(const uint32_t* source, uint8_t* destination, int count) {
    if (count <= 0) return;
    std::memcpy(destination, source, size_t(count) * 4);
}

void pixel_convert_32_bgr(const uint32_t* source, uint8_t* destination, int count) {
    int i = 0;
#if defined(QUIL_PIXEL_AVX2)
    if (use_avx2()) i = avx2_32_bgr(source, destination, count);
#endif
    for (; i < count; ++i) {
        const uint32_t p = source[i];
        store32(destination + 4 * i, ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16));
    }
}

// 4 pixels become 12 bytes in three 32-bit stores.
void pixel_convert_24_rgb(const uint32_t* source, uint8_t* destination, int count) {
    int i = 0;
#if defined(QUIL_PIXEL_AVX2)
    if (use_avx2()) i = avx2_24<false>(source, destination, count);
#endif
    for (; i + 4 <= count; i += 4) {
        const uint32_t p0 = source[i], p1 = source[i + 1], p2 = source[i + 2], p3 = source[i + 3];
        uint8_t* d = destination + 3 * i;
        store32(d, (p0 & 0xFFFFFF) | (p1 << 24));
        store32(d + 4, ((p1 >> 8) & 0xFFFF) | (p2 << 16));
        store32(d + 8, ((p2 >> 16) & 0xFF) | (p3 << 8));
    }
    for (; i < count; ++i) {
        const uint32_t p = source[i];
        uint8_t* d = destination + 3 * i;
        d[0] = uint8_t(p);
        d[1] = uint8_t(p >> 8);
        d[2] = uint8_t(p >> 16);
    }
}

void pixel_convert_24_bgr(const uint32_t* source, uint8_t* destination, int count) {
    int i = 0;
#if defined(QUIL_PIXEL_AVX2)
    if (use_avx2()) i = avx2_24<true>(source, destination, count);
#endif
    for (; i + 4 <= count; i += 4) {
        uint32_t q[4];
        for (int k = 0; k < 4; ++k) {
            const uint32_t p = source[i + k];
            q[k] = ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
        }
        uint8_t* d = destination + 3 * i;
        store32(d, (q[0] & 0xFFFFFF) | (q[1] << 24));
        store32(d + 4, ((q[1] >> 8) & 0xFFFF) | (q[2] << 16));
        store32(d + 8, ((q[2] >> 16) & 0xFF) | (q[3] << 8));
    }
    for (; i < count; ++i) {
        const uint32_t p = source[i];
        uint8_t* d = destination + 3 * i;
        d[0] = uint8_t(p >> 16);
        d[1] = uint8_t(p >> 8);
        d[2] = uint8_t(p);
    }
}

#if defined(__SSE2__)
void pixel_convert_565_rgb(const uint32_t* source, uint8_t* destination, int count) {
#if defined(QUIL_PIXEL_AVX2)
    if (use_avx2()) {
        const int done = avx2_16<0x00F8FCF8u, 0x00014001u, (2048u << 16) | 1u>(source, destination, count);
        source += done, destination += 2 * done, count -= done;
    }
#endif
    convert_16(source, destination, count, [](__m128i p) {
        return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 8), mask32(0xF800)),
                                         _mm_and_si128(_mm_srli_epi32(p, 5), mask32(0x07E0))),
                            _mm_and_si128(_mm_srli_epi32(p, 3), mask32(0x001F)));
    }, to_565_rgb);
}
void pixel_convert_565_bgr(const uint32_t* source, uint8_t* destination, int count) {
#if defined(QUIL_PIXEL_AVX2)
    if (use_avx2()) {
        const int done = avx2_16<0x00F8FCF8u, 0x00010120u, (1u << 16) | 64u>(source, destination, count);
        source += done, destination += 2 * done, count -= done;
    }
#endif
    convert_16(source, destination, count, [](__m128i p) {
        return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_slli_epi32(p, 8), mask32(0xF800)),
                                         _mm_and_si128(_mm_srli_epi32(p, 5), mask32(0x07E0))),
                            _mm_and_si128(_mm_srli_epi32(p, 19), mask32(0x001F)));
    }, to_565_bgr);
}
void pixel_convert_555_rgb(const uint32_t* source, uint8_t* destination, int count) {
#if defined(QUIL_PIXEL_AVX2)
    if (use_avx2()) {
        const int done = avx2_16<0x00F8F8F8u, 0x00012001u, (1024u << 16) | 1u>(source, destination, count);
        source += done, destination += 2 * done, count -= done;
    }
#endif
    convert_16(source, destination, count, [](__m128i p) {
        return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 9), mask32(0x7C00)),
                                         _mm_and_si128(_mm_srli_epi32(p, 6), mask32(0x03E0))),
                            _mm_and_si128(_mm_srli_epi32(p, 3), mask32(0x001F)));
    }, to_555_rgb);
}
void pixel_convert_555_bgr(const uint32_t* source, uint8_t* destination, int count) {
#if defined(QUIL_PIXEL_AVX2)
    if (use_avx2()) {
        const int done = avx2_16<0x00F8F8F8u, 0x00010120u, (1u << 16) | 32u>(source, destination, count);
        source += done, destination += 2 * done, count -= done;
    }
#endif
    convert_16(source, destination, count, [](__m128i p) {
        return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_slli_epi32(p, 7), mask32(0x7C00)),
                                         _mm_and_si128(_mm_srli_epi32(p, 6), mask32(0x03E0))),
                            _mm_and_si128(_mm_srli_epi32(p, 19), mask32(0x001F)));
    }, to_555_bgr);
}
#else
void pixel_convert_565_rgb(const uint32_t* source, uint8_t* destination, int count) {
    for (int i = 0; i < count; ++i) store16(destination + 2 * i, to_565_rgb(source[i]));
}
void pixel_convert_565_bgr(const uint32_t* source, uint8_t* destination, int count) {
    for (int i = 0; i < count; ++i) store16(destination + 2 * i, to_565_bgr(source[i]));
}
void pixel_convert_555_rgb(const uint32_t* source, uint8_t* destination, int count) {
    for (int i = 0; i < count; ++i) store16(destination + 2 * i, to_555_rgb(source[i]));
}
void pixel_convert_555_bgr(const uint32_t* source, uint8_t* destination, int count) {
    for (int i = 0; i < count; ++i) store16(destination + 2 * i, to_555_bgr(source[i]));
}
#endif

int pixel_converters_allow_avx2(int allowed) {
#if defined(QUIL_PIXEL_AVX2)
    avx2_allowed = allowed != 0;
    return use_avx2() ? 1 : 0;
#else
    (void)allowed;
    return 0;
#endif
}

namespace {

struct converter_entry {
    int bits;
    uint32_t red, green, blue;
    pixel_converter convert;
};

// Compared in this order; the first exact match wins.
const converter_entry converters[] = {
    {32, 0xFF0000, 0xFF00, 0xFF, pixel_convert_32_rgb},
    {32, 0xFF, 0xFF00, 0xFF0000, pixel_convert_32_bgr},
    {24, 0xFF0000, 0xFF00, 0xFF, pixel_convert_24_rgb},
    {24, 0xFF, 0xFF00, 0xFF0000, pixel_convert_24_bgr},
    {16, 0xF800, 0x7E0, 0x1F, pixel_convert_565_rgb},
    {16, 0x1F, 0x7E0, 0xF800, pixel_convert_565_bgr},
    {16, 0x7C00, 0x3E0, 0x1F, pixel_convert_555_rgb},
    {16, 0x1F, 0x3E0, 0x7C00, pixel_convert_555_bgr},
};

}  // namespace

pixel_converter request_pixel_converter(int bits_per_pixel, uint32_t red_mask, uint32_t green_mask,
                                        uint32_t blue_mask) {
    for (const converter_entry& c : converters) {
        if (c.bits == bits_per_pixel && c.red == red_mask && c.green == green_mask && c.blue == blue_mask)
            return c.convert;
    }
    return nullptr;
}
