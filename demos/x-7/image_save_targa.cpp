// TGA writer: an 18-byte header, the rows from the bottom of the image up, then the 26-byte
// footer. The whole file is built in one buffer and handed to stdio in one fwrite: a frame of
// the offline run is 1.44 MB, and a row at a time through stdio's small buffer costs several
// times the write itself. The BGRA -> BGR conversion is the other cost; it runs with SIMD
// shuffles where the processor has them (chosen once), plain word packing elsewhere.
#include "demos/x-7/image_save_targa.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TARGA_X86 1
#endif

#include "library/log.h"

LOG_CATEGORY(QUIL_DEMOS_X_7_IMAGE_SAVE_TARGA);

namespace {

constexpr size_t header_size = 18;

void put16(uint8_t* p, int value) {
    p[0] = uint8_t(value & 0xFF);
    p[1] = uint8_t((value >> 8) & 0xFF);
}

const uint8_t footer[26] = {0, 0, 0, 0, 0, 0, 0, 0, 'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I',
                            'O', 'N', '-', 'X', 'F', 'I', 'L', 'E', '.', 0};

// The converters turn n pixels 0xAARRGGBB (bytes blue, green, red, alpha) into 3n bytes blue,
// green, red. The vector ones may write up to 8 bytes past the 3n: the caller converts rows in
// the order they lie in the buffer and keeps slack after the last one.

// Four pixels at a time into three words; the compiler keeps this in registers.
void to_bgr_words(const uint32_t* src, uint8_t* out, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4, out += 12) {
        uint32_t p0 = src[i], p1 = src[i + 1], p2 = src[i + 2], p3 = src[i + 3];
        uint32_t w[3] = {(p0 & 0xFFFFFFu) | p1 << 24, ((p1 >> 8) & 0xFFFFu) | p2 << 16,
                         ((p2 >> 16) & 0xFFu) | p3 << 8};
        memcpy(out, w, 12);  // little-endian: the bytes fall in file order
    }
    for (; i < n; i++, out += 3) {
        uint32_t p = src[i];
        out[0] = uint8_t(p);        // blue
        out[1] = uint8_t(p >> 8);   // green
        out[2] = uint8_t(p >> 16);  // red
    }
}

#ifdef TARGA_X86
// 16 pixels per round: each shuffle packs four pixels into 12 bytes; the stores overlap by the
// four bytes of junk each one ends with.
__attribute__((target("ssse3"))) void to_bgr_ssse3(const uint32_t* src, uint8_t* out, int n) {
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int i = 0;
    for (; i + 16 <= n; i += 16, out += 48) {
        const __m128i* s = reinterpret_cast<const __m128i*>(src + i);
        __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(s), pack);
        __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(s + 1), pack);
        __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(s + 2), pack);
        __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(s + 3), pack);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 36), d);
    }
    to_bgr_words(src + i, out, n - i);
}

// 16 pixels per round: in each 128-bit lane the shuffle packs four pixels into 12 bytes, and a
// cross-lane permutation closes the gap, giving 24 bytes and 8 of junk per register.
__attribute__((target("avx2"))) void to_bgr_avx2(const uint32_t* src, uint8_t* out, int n) {
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i close_gap = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    int i = 0;
    for (; i + 16 <= n; i += 16, out += 48) {
        const __m256i* s = reinterpret_cast<const __m256i*>(src + i);
        __m256i a = _mm256_shuffle_epi8(_mm256_loadu_si256(s), pack);
        __m256i b = _mm256_shuffle_epi8(_mm256_loadu_si256(s + 1), pack);
        a = _mm256_permutevar8x32_epi32(a, close_gap);
        b = _mm256_permutevar8x32_epi32(b, close_gap);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 24), b);
    }
    to_bgr_words(src + i, out, n - i);
}
#endif

using converter = void (*)(const uint32_t*, uint8_t*, int);

converter choose_converter() {
#ifdef TARGA_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return to_bgr_avx2;
    if (__builtin_cpu_supports("ssse3")) return to_bgr_ssse3;
#endif
    return to_bgr_words;
}

// Room the vector converters may write past the pixels; the footer is copied over it after.
constexpr size_t slack = 8;
static_assert(sizeof footer >= slack);

// The file is built in a buffer kept by the thread between calls: a fresh 1.44 MB block per
// frame would come from the system each time (it is above malloc's mapping threshold) and be
// faulted in page by page, which costs as much as the conversion.
struct file_buffer {
    uint8_t* data = nullptr;
    size_t size = 0;
    ~file_buffer() { free(data); }
    uint8_t* get(size_t wanted) {
        if (wanted > size) {
            free(data);
            data = static_cast<uint8_t*>(malloc(wanted));
            size = data ? wanted : 0;
        }
        return data;
    }
};
thread_local file_buffer kept_buffer;

}  // namespace

// Exposed for tests: every converter against the plain one.
void image_targa_convert_row(int which, const uint32_t* src, uint8_t* out, int n) {
    converter all[] = {
        to_bgr_words,
#ifdef TARGA_X86
        to_bgr_ssse3, to_bgr_avx2,
#endif
    };
    if (which >= 0 && which < int(sizeof all / sizeof all[0])) all[which](src, out, n);
}

// A failure logs and returns 0 with errno as the failed write left it, so that the caller can
// name the system's reason (logging may change errno).
#define TARGA_FAIL(...)              \
    do {                             \
        int error_ = errno;          \
        LOG(LOG_ERROR, __VA_ARGS__); \
        errno = error_;              \
        return 0;                    \
    } while (0)

int image_save_targa(image* self, FILE* file) {
    static const converter convert = choose_converter();
    uint8_t header[header_size] = {};
    header[2] = 2;  // uncompressed true colour
    if (self) {
        put16(header + 12, self->width);
        put16(header + 14, self->height);
    }
    header[16] = 24;
    header[17] = 0;  // no alpha bits, origin at the bottom left
    if (!self || !file) TARGA_FAIL("couldn't write header.");

    const bool has_rows = self->width > 0 && self->height > 0;
    if (has_rows && !self->pixels) {  // rows that do not exist cannot be written
        if (fwrite(header, sizeof header, 1, file) != 1) TARGA_FAIL("couldn't write header.");
        TARGA_FAIL("couldn't write line '%d'.", self->height - 1);
    }
    const size_t row_bytes = has_rows ? size_t(self->width) * 3 : 0;
    const size_t pixel_bytes = has_rows ? row_bytes * size_t(self->height) : 0;
    const size_t total = header_size + pixel_bytes + sizeof footer;
    uint8_t* buffer = kept_buffer.get(total);
    if (!buffer) TARGA_FAIL("couldn't write header.");  // nothing was written

    memcpy(buffer, header, header_size);
    uint8_t* out = buffer + header_size;
    for (int row = self->height - 1; has_rows && row >= 0; row--, out += row_bytes)
        convert(self->pixels + int64_t(row) * self->stride, out, self->width);
    memcpy(buffer + header_size + pixel_bytes, footer, sizeof footer);

    // What stdio took tells which part was lost.
    size_t written = fwrite(buffer, 1, total, file);
    if (written == total) return 1;
    if (written < header_size) TARGA_FAIL("couldn't write header.");
    if (written < header_size + pixel_bytes) {
        int rows_done = int((written - header_size) / row_bytes);  // bottom rows first
        TARGA_FAIL("couldn't write line '%d'.", self->height - 1 - rows_done);
    }
    TARGA_FAIL("couldn't write footer.");
}
