/*
 * Tests image_save_targa on its 18-byte header, its bottom-up B,G,R rows, its 26-byte footer,
 * agreement with PIL, exact bytes across widths and strides, and its failure messages. The fixture
 * makes a temporary file and removes it afterwards. save() expects success and returns the file's
 * bytes. The row converters are compared directly against the plain one. Write failures are
 * produced by a cookie-backed FILE that accepts only a set number of bytes.
 */
#include "demos/x-7/image_save_targa.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/demos/x-7/readback.h"
#include "tests/support/log_capture.h"

namespace {

std::vector<uint8_t> slurp(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return bytes;
    int c;
    while ((c = fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
    fclose(f);
    return bytes;
}

struct TargaTest : ::testing::Test {
    image img{};
    std::string path;
    void SetUp() override {
        image_instantiate(&img);
        char name[] = "/tmp/targa_test_XXXXXX";
        int fd = mkstemp(name);
        close(fd);
        path = name;
    }
    void TearDown() override {
        image_destroy(&img);
        unlink(path.c_str());
    }
    std::vector<uint8_t> save() {
        FILE* f = fopen(path.c_str(), "wb");
        EXPECT_EQ(1, image_save_targa(&img, f));
        fclose(f);
        return slurp(path);
    }
};

// The footer is two 4-byte zero offsets followed by the signature and its terminating zero.
const uint8_t footer[26] = {0, 0, 0, 0, 0, 0, 0, 0, 'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I',
                            'O', 'N', '-', 'X', 'F', 'I', 'L', 'E', '.', 0};

TEST_F(TargaTest, HeaderRowsBottomUpAndFooter) {
    // pixels[2] lies in the padding column, so it must not appear anywhere in the file.
    ASSERT_EQ(1, image_init(&img, 2, 2, 3));  // padded stride: the padding is not written
    img.pixels[0] = 0xFF112233;
    img.pixels[1] = 0xFF445566;
    img.pixels[2] = 0xDEADBEEF;
    img.pixels[3] = 0x80778899;
    img.pixels[4] = 0x00AABBCC;
    std::vector<uint8_t> f = save();
    // Image type 2 (uncompressed true-colour) at byte 2, then width at bytes 12–13 and height at
    // 14–15, little-endian, then 24 bits per pixel at byte 16 and descriptor 0, meaning the origin
    // is bottom-left.
    const std::vector<uint8_t> header = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0};
    // 18 header bytes plus 2 × 2 × 3 pixel bytes plus 26 footer bytes.
    ASSERT_EQ(18u + 12u + 26u, f.size());
    EXPECT_EQ(header, std::vector<uint8_t>(f.begin(), f.begin() + 18));
    // The bottom row (pixels 3 and 4) comes first, each pixel as B, G, R with alpha dropped:
    // 0x80778899 becomes 99 88 77.
    const std::vector<uint8_t> pixels = {0x99, 0x88, 0x77, 0xCC, 0xBB, 0xAA,
                                         0x33, 0x22, 0x11, 0x66, 0x55, 0x44};
    EXPECT_EQ(pixels, std::vector<uint8_t>(f.begin() + 18, f.begin() + 30));
    EXPECT_EQ(0, memcmp(f.data() + 30, footer, 26));
}

TEST_F(TargaTest, SizesAreTheLowSixteenBitsAndEmptyImagesGetNoRows) {
    // Width 0 gives rows of no bytes, so nothing lies between header and footer. The height 300 is
    // still recorded as 0x2C, 0x01.
    ASSERT_EQ(1, image_init(&img, 0, 300, 0));
    std::vector<uint8_t> f = save();
    ASSERT_EQ(18u + 26u, f.size());
    EXPECT_EQ(0, f[12] | f[13]);
    EXPECT_EQ(300, f[14] | f[15] << 8);
    EXPECT_EQ(0, memcmp(f.data() + 18, footer, 26));
}

TEST_F(TargaTest, AnIndependentReaderSeesTheSamePicture) {
    ASSERT_EQ(1, image_init(&img, 5, 3, 5));
    std::string want = "RGB 5x3\n";
    for (int i = 0; i < 15; i++) {
        uint32_t r = i * 17, g = 255 - i * 13, b = i * 5 + 1;
        // Every pixel carries alpha 0x40. r reaches at most 238, g falls from 255 to 73 and b
        // reaches at most 71, so each fits in a byte.
        img.pixels[i] = 0x40000000u | r << 16 | g << 8 | b;  // alpha is dropped
        want += std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) +
                (i == 14 ? "\n" : " ");
    }
    save();
    EXPECT_EQ(want, pil_readback(path));
}

// The file holds, byte for byte, what the layout defines, whatever the width (the converters
// work in rounds of 16 pixels and a tail) and the stride.
TEST_F(TargaTest, EveryWidthGivesTheExactBytes) {
    uint32_t seed = 7;
    // Widths just around 16, 32 and 48 hit every mix of full rounds and tails. pad 3 makes the
    // stride differ from the width.
    for (int width : {1, 3, 4, 5, 15, 16, 17, 31, 33, 47, 800}) {
        for (int pad : {0, 3}) {
            SCOPED_TRACE(std::to_string(width) + " + " + std::to_string(pad));
            const int height = 5;
            // Destroyed before each init because img is reused across the loop. TearDown frees the
            // last one.
            image_destroy(&img);
            ASSERT_EQ(1, image_init(&img, width, height, width + pad));
            for (int i = 0; i < (width + pad) * height; i++)
                img.pixels[i] = seed = seed * 1664525u + 1013904223u;
            std::vector<uint8_t> want(18, 0);
            want[2] = 2;
            // Width 800 needs both bytes: 0x0320 is stored as 0x20, 0x03.
            want[12] = uint8_t(width), want[13] = uint8_t(width >> 8), want[14] = height;
            want[16] = 24;
            for (int row = height - 1; row >= 0; row--)
                for (int x = 0; x < width; x++) {
                    uint32_t p = img.pixels[row * (width + pad) + x];
                    want.insert(want.end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)});
                }
            want.insert(want.end(), footer, footer + 26);
            EXPECT_EQ(want, save());
        }
    }
}

// Each converter the processor has (all of them here on x86-64 with AVX2) agrees with the plain
// one and writes nothing beyond its 8 bytes of slack.
TEST(TargaConverters, AgreeWithThePlainOne) {
    std::vector<uint32_t> src(100);
    for (size_t i = 0; i < src.size(); i++) src[i] = uint32_t(i * 0x01020304u + 0x80A0C0E0u);
    for (int n = 0; n <= 100; n++) {
        std::vector<uint8_t> plain(3 * 100 + 64, 0xEE);
        // Converter 0 is the plain reference. Both outputs are pre-filled with 0xEE so that stray
        // writes show.
        image_targa_convert_row(0, src.data(), plain.data(), n);
        for (int which : {1, 2}) {
#if defined(__x86_64__) || defined(__i386__)
            // Converters the processor cannot run are skipped rather than failed.
            if (which == 1 && !__builtin_cpu_supports("ssse3")) continue;
            if (which == 2 && !__builtin_cpu_supports("avx2")) continue;
#else
            continue;  // the plain converter is the only one
#endif
            SCOPED_TRACE(std::to_string(which) + ": " + std::to_string(n));
            std::vector<uint8_t> out(3 * 100 + 64, 0xEE);
            image_targa_convert_row(which, src.data(), out.data(), n);
            EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 3 * n, out.begin()));
            // Bytes from 3n + 8 onwards must still be 0xEE. The 8 bytes just past the 3n needed
            // may be overwritten.
            EXPECT_TRUE(std::all_of(out.begin() + 3 * n + 8, out.end(),
                                    [](uint8_t b) { return b == 0xEE; }));
        }
    }
}

// A file that takes `limit` bytes and refuses the rest, written through at once.
FILE* limited_file(size_t* limit) {
    cookie_io_functions_t io = {};
    io.write = [](void* cookie, const char*, size_t size) -> ssize_t {
        size_t* left = static_cast<size_t*>(cookie);
        // A return of 0 makes fwrite report a short write.
        if (*left == 0) return 0;  // glibc takes 0 from a cookie as a failed write
        size_t n = size < *left ? size : *left;
        *left -= n;
        return ssize_t(n);
    };
    FILE* f = fopencookie(limit, "wb", io);
    // Unbuffered, so the failure shows on the very write that overflows the limit and not later at
    // fclose.
    setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

TEST_F(TargaTest, AFailedWriteStopsWithTheMessageOfWhatWasLost) {
    ASSERT_EQ(1, image_init(&img, 4, 3, 4));
    struct Case { size_t limit; const char* message; };
    // Each row of the 4 × 3 image is 12 bytes. A limit of 17 cuts the 18-byte header. 18 passes
    // the header and fails the first row written, which is the bottom one. 30 fails the next row.
    // 54 passes all three rows and fails the footer.
    const Case cases[] = {
        {17, "couldn't write header."},
        {18, "couldn't write line '2'."},  // rows go bottom first
        {18 + 12, "couldn't write line '1'."},
        {18 + 36, "couldn't write footer."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        size_t left = c.limit;
        log_capture capture;
        FILE* f = limited_file(&left);
        EXPECT_EQ(0, image_save_targa(&img, f));
        fclose(f);
        // Exactly one message shows that writing stops at the first failure.
        ASSERT_EQ(1u, capture.size());
        EXPECT_TRUE(capture.contains("QUIL_DEMOS_X_7_IMAGE_SAVE_TARGA", LOG_ERROR, c.message));
        EXPECT_EQ("image_save_targa", capture.lines()[0].function);
    }
}

TEST_F(TargaTest, AFileThatRefusesWritesFailsAtTheHeader) {
    ASSERT_EQ(1, image_init(&img, 2, 2, 2));
    log_capture capture;
    // A stream opened for reading refuses writes, and the header is the first thing written.
    FILE* f = fopen(path.c_str(), "rb");
    EXPECT_EQ(0, image_save_targa(&img, f));
    fclose(f);
    // A null file and a null image also report the header message.
    EXPECT_EQ(0, image_save_targa(&img, nullptr));
    EXPECT_EQ(0, image_save_targa(nullptr, stdout));
    ASSERT_EQ(3u, capture.size());
    EXPECT_EQ(3u, capture.count("QUIL_DEMOS_X_7_IMAGE_SAVE_TARGA", LOG_ERROR,
                                "couldn't write header."));
    EXPECT_EQ("demos/x-7/image_save_targa.cpp", capture.lines()[0].file);
}

}  // namespace
