/*
 * Tests the image type: init and destroy, the clipped copy blit, alpha blending, nearest-pixel
 * scaled blits and the texture-mapped fill. The fixture instantiates img in SetUp, and TearDown
 * destroys it and then retires it. make() gives each pixel a value built from its own row and
 * column, so any wrong pixel in an output shows which source pixel it came from. Destinations are
 * plain vectors pre-filled with a marker value, so that pixels left untouched can be told apart.
 */
#include "demos/x-7/image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct ImageTest : ::testing::Test {
    image img{};
    void SetUp() override { image_instantiate(&img); }
    void TearDown() override {
        image_destroy(&img);
        object_retire(&img);
    }
    // Each pixel names its own position: 0xFF000000 | row << 8 | column.
    void make(int w, int h, int stride) {
        ASSERT_EQ(1, image_init(&img, w, h, stride));
        for (int r = 0; r < h; r++)
            for (int c = 0; c < w; c++) img.pixels[r * stride + c] = 0xFF000000u | r << 8 | c;
    }
};

TEST_F(ImageTest, InitZeroesAndDestroyEmpties) {
    ASSERT_EQ(1, image_init(&img, 3, 2, 5));
    EXPECT_EQ(3, img.width);
    EXPECT_EQ(2, img.height);
    EXPECT_EQ(5, img.stride);
    // 2 rows at stride 5 is 10 words, including the padding words.
    for (int i = 0; i < 10; i++) EXPECT_EQ(0u, img.pixels[i]);
    EXPECT_EQ(1, image_destroy(&img));
    EXPECT_EQ(nullptr, img.pixels);
    EXPECT_EQ(0, img.width + img.height + img.stride);
    EXPECT_EQ(1, image_destroy(&img));  // a second destroy finds no pixels
    EXPECT_EQ(1, image_init(&img, 1, 1, 1));  // usable again
}

TEST_F(ImageTest, InitRefusesBadSizesBeforeAllocating) {
    struct Case { int w, h, stride; };
    // Negative width, negative height, a stride below the width, and two sizes whose byte counts
    // run far past 32 bits.
    const Case cases[] = {{-1, 2, 2}, {2, -1, 2}, {4, 2, 3}, {65536, 65536, 65536},
                          {0x7FFFFFFF, 2, 0x7FFFFFFF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " stride " << c.stride);
        EXPECT_EQ(0, image_init(&img, c.w, c.h, c.stride));
        EXPECT_EQ(nullptr, img.pixels);
        // A refused size leaves the image empty, just as destroy does.
        EXPECT_EQ(0, img.width + img.height + img.stride);
    }
}

TEST_F(ImageTest, BlitClipsAgainstTheDestination) {
    make(10, 10, 10);
    std::vector<uint32_t> dest(20 * 12, 0);
    // The source at (-3, 8) in a 20 × 12 destination: source columns 3–9 land at columns 0–6, and
    // source rows 0–3 land at rows 8–11. Everything else stays 0.
    image_blit(&img, -3, 8, dest.data(), 20, 12, 20);
    for (int r = 0; r < 12; r++)
        for (int c = 0; c < 20; c++) {
            uint32_t want = (r >= 8 && c < 7) ? (0xFF000000u | (r - 8) << 8 | (c + 3)) : 0;
            ASSERT_EQ(want, dest[r * 20 + c]) << r << "," << c;
        }
}

TEST_F(ImageTest, BlitWhollyOutsideDrawsNothing) {
    make(4, 4, 4);
    std::vector<uint32_t> dest(8 * 8, 7);
    // Each place puts the 4 × 4 image fully outside the 8 × 8 destination, including positions
    // that just touch an edge, such as (8, 0) and (-4, 0).
    const int places[][2] = {{8, 0}, {0, 8}, {-4, 0}, {0, -4}, {-100, -100}, {100, 3}};
    for (auto& p : places) {
        image_blit(&img, p[0], p[1], dest.data(), 8, 8, 8);
        image_blit_blend(&img, p[0], p[1], dest.data(), 8, 8, 8);
        image_blit_scaled(&img, p[0], p[1], 1.0f, 1.0f, dest.data(), 8, 8, 8);
    }
    for (uint32_t p : dest) ASSERT_EQ(7u, p);
}

TEST_F(ImageTest, BlitCopiesWholeBlockAndRowsWithPadding) {
    make(4, 3, 4);
    std::vector<uint32_t> same(4 * 3, 0);
    // Matching widths and strides let the whole block be compared at once. In the 6-wide
    // destination, columns 0 and 5 must keep their 9.
    image_blit(&img, 0, 0, same.data(), 4, 3, 4);  // one piece
    EXPECT_EQ(0, memcmp(same.data(), img.pixels, same.size() * 4));
    std::vector<uint32_t> wide(6 * 3, 9);
    image_blit(&img, 1, 0, wide.data(), 6, 3, 6);  // row by row
    for (int r = 0; r < 3; r++) {
        EXPECT_EQ(9u, wide[r * 6]);
        for (int c = 0; c < 4; c++) EXPECT_EQ(img.pixels[r * 4 + c], wide[r * 6 + 1 + c]);
        EXPECT_EQ(9u, wide[r * 6 + 5]);
    }
}

TEST_F(ImageTest, BlendFollowsSourceAlpha) {
    ASSERT_EQ(1, image_init(&img, 3, 1, 3));
    img.pixels[0] = 0x00FFFFFF;  // alpha 0: destination stays
    // The expected values agree with dest + (src − dest) × alpha / 256, rounded down: 255 × 255 /
    // 256 gives 254 (0xFE) in every channel.
    img.pixels[1] = 0xFFFFFFFF;  // alpha 255: source plus 1/256 of the way back
    img.pixels[2] = 0x80FF0000;  // half way, alpha moving like the colours
    // For pixel 2 with alpha 128: red 0 + 255 × 128 / 256 = 127 (0x7F), blue 255 − 127.5 rounds
    // down to 127, and alpha 128 × 128 / 256 = 64 (0x40).
    uint32_t dest[3] = {0x12345678, 0x00000000, 0x000000FF};
    image_blit_blend(&img, 0, 0, dest, 3, 1, 3);
    EXPECT_EQ(0x12345678u, dest[0]);
    EXPECT_EQ(0xFEFEFEFEu, dest[1]);
    EXPECT_EQ(0x407F007Fu, dest[2]);
}

TEST_F(ImageTest, ScaledByTwoDoublesPixelsAndRows) {
    make(3, 2, 3);
    std::vector<uint32_t> dest(6 * 4, 0);
    image_blit_scaled(&img, 0, 0, 2.0f, 2.0f, dest.data(), 6, 4, 6);
    std::vector<uint32_t> blended(6 * 4, 0);
    image_blit_scaled_blend(&img, 0, 0, 2.0f, 2.0f, blended.data(), 6, 4, 6);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 6; c++) {
            // Destination pixel (r, c) takes source pixel (r / 2, c / 2).
            uint32_t src = img.pixels[(r / 2) * 3 + c / 2];
            EXPECT_EQ(src, dest[r * 6 + c]);
            // Blending over an all-zero destination must equal image_blend_pixel of the source
            // over 0.
            EXPECT_EQ(image_blend_pixel(src, 0), blended[r * 6 + c]);
        }
}

TEST_F(ImageTest, ScaledWithNegativeOffsetSkipsSourcePixelsRoundingUp) {
    make(4, 4, 4);
    std::vector<uint32_t> dest(8 * 8, 0);
    // x = -3 at scale 2: the source starts ceil(1.5) = 2 columns in.
    image_blit_scaled(&img, -3, 0, 2.0f, 1.0f, dest.data(), 8, 8, 8);
    EXPECT_EQ(img.pixels[2], dest[0]);
    EXPECT_EQ(img.pixels[2], dest[1]);
    EXPECT_EQ(img.pixels[3], dest[2]);
    EXPECT_EQ(img.pixels[3], dest[3]);
    EXPECT_EQ(0u, dest[5]);  // output width 8 - 3 = 5 pixels
}

// The source image is exactly as large as its pixels, so under the address sanitizer any read
// past it fails the test; the values read must also come from the image.
TEST_F(ImageTest, ScaledNeverReadsOutsideTheSource) {
    // The scales include fractions, non-integers and one huge value. The offsets are negative,
    // zero and positive. Both scaled calls run on every mix.
    const float scales[] = {0.3f, 0.7f, 1.0f, 1.3f, 1.7f, 2.5f, 3.3f, 7.9f, 100000.0f};
    const int offsets[] = {-37, -5, -1, 0, 1, 3};
    std::vector<uint32_t> dest(40 * 30);
    for (int w = 1; w <= 5; w += 2) {
        make(w, 3, w);
        for (float sx : scales)
            for (float sy : scales)
                for (int x : offsets)
                    for (int y : offsets) {
                        std::fill(dest.begin(), dest.end(), 0);
                        image_blit_scaled(&img, x, y, sx, sy, dest.data(), 40, 30, 40);
                        image_blit_scaled_blend(&img, x, y, sx, sy, dest.data(), 40, 30, 40);
                        for (uint32_t p : dest)
                            ASSERT_TRUE(p == 0 || (p & 0xFF) < uint32_t(w)) << sx << " " << sy;
                    }
        image_destroy(&img);
    }
}

TEST_F(ImageTest, ScaledRefusesScalesThatAreNotPositive) {
    make(2, 2, 2);
    uint32_t dest[16] = {};
    // 1e-30 is positive but is refused like the others, so the destination stays all zero.
    const float bad[] = {0.0f, -1.0f, 1e-30f, NAN, INFINITY};
    for (float s : bad) {
        image_blit_scaled(&img, 0, 0, s, 1.0f, dest, 4, 4, 4);
        image_blit_scaled(&img, 0, 0, 1.0f, s, dest, 4, 4, 4);
    }
    for (uint32_t p : dest) EXPECT_EQ(0u, p);
}

TEST_F(ImageTest, FillMappedReproducesAndRepeatsTheTexture) {
    make(4, 3, 5);
    std::vector<uint32_t> dest(4 * 3);
    // The expected output is the texture itself, row by row, skipping its padding column (stride
    // 5).
    image_fill_mapped(&img, 0, 0, 0, 3, 4, 3, 4, 0, dest.data(), 0, 0, 4, 4, 3);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++) EXPECT_EQ(img.pixels[r * 5 + c], dest[r * 4 + c]);
    // Twice the coordinate range over a 8 x 6 rectangle shows the texture four times;
    // negative coordinates wrap too.
    std::vector<uint32_t> big(8 * 6);
    image_fill_mapped(&img, -4, -3, -4, 3, 4, 3, 4, -3, big.data(), 0, 0, 8, 8, 6);
    for (int r = 0; r < 6; r++)
        for (int c = 0; c < 8; c++) EXPECT_EQ(img.pixels[(r % 3) * 5 + c % 4], big[r * 8 + c]);
}

}  // namespace
