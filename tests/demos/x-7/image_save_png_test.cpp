/*
 * Tests image_save_png by writing an image to a temporary file and checking the result two ways:
 * decoding it with PIL through pil_readback, and walking the raw PNG chunks with the local chunks
 * helper and zlib's uncompress. The fixture creates an empty temporary file in SetUp. Each test
 * fills img, and save() writes it to that path. TearDown frees the pixels and removes the file.
 * The failure test captures the log to count the encoder's error messages.
 */
#include "demos/x-7/image_save_png.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <map>
#include <string>
#include <vector>

#include "tests/demos/x-7/readback.h"
#include "tests/support/log_capture.h"

namespace {

using bytes = std::vector<uint8_t>;

// PNG stores lengths and sizes big-endian, so bytes 0,0,0,64 read as 64.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Chunk type -> concatenated contents (IDAT chunks joined).
std::map<std::string, bytes> chunks(const std::string& path) {
    std::map<std::string, bytes> out;
    FILE* f = fopen(path.c_str(), "rb");
    bytes b;
    int c;
    while (f && (c = fgetc(f)) != EOF) b.push_back(uint8_t(c));
    if (f) fclose(f);
    // Starts past the 8-byte signature. Each chunk is a 4-byte length, a 4-byte type, the data and
    // a 4-byte CRC, hence the step of 12 + n. A missing or empty file gives an empty map.
    for (size_t i = 8; i + 12 <= b.size();) {
        uint32_t n = be32(&b[i]);
        std::string type(b.begin() + i + 4, b.begin() + i + 8);
        // operator[] creates the entry on first sight, so repeated types such as IDAT append to
        // one buffer, which is what uncompress needs.
        bytes& d = out[type];
        d.insert(d.end(), b.begin() + i + 8, b.begin() + i + 8 + n);
        i += 12 + n;
    }
    return out;
}

struct PngSaveTest : ::testing::Test {
    image img{};
    std::string path;
    void SetUp() override {
        image_instantiate(&img);
        char name[] = "/tmp/png_save_test_XXXXXX";
        // mkstemp creates the file and fills in the XXXXXX. Only the name is kept, so the
        // descriptor is closed at once.
        close(mkstemp(name));
        path = name;
    }
    void TearDown() override {
        image_destroy(&img);
        unlink(path.c_str());
    }
    void save() {
        FILE* f = fopen(path.c_str(), "wb");
        image_save_png(&img, f);
        fclose(f);
    }
};

TEST_F(PngSaveTest, WritesRgbRowsTopDownWithoutAlpha) {
    ASSERT_EQ(1, image_init(&img, 3, 2, 4));
    // With width 3 and stride 4, the fourth word of each row is padding and must not appear in the
    // output. Alpha is dropped, so 0xFF112233 reads back as 17,34,51, whatever its alpha byte.
    const uint32_t px[] = {0xFF112233, 0x00445566, 0x80778899, 0xFFFFFFFF,
                           0xFFAABBCC, 0xFF000000, 0x12FEDCBA, 0xFFFFFFFF};
    std::copy(px, px + 8, img.pixels);
    save();
    EXPECT_EQ("RGB 3x2\n17,34,51 68,85,102 119,136,153 170,187,204 0,0,0 254,220,186\n",
              pil_readback(path));
}

TEST_F(PngSaveTest, SrgbChunkNoFilterAndFastestCompression) {
    ASSERT_EQ(1, image_init(&img, 64, 16, 64));
    // Varied colours with alpha forced to 0xFF, so every pixel is opaque.
    for (int i = 0; i < 64 * 16; i++) img.pixels[i] = 0xFF000000u | uint32_t(i * 2654435761u);
    save();
    auto c = chunks(path);
    ASSERT_EQ(13u, c["IHDR"].size());
    EXPECT_EQ(64u, be32(&c["IHDR"][0]));
    EXPECT_EQ(16u, be32(&c["IHDR"][4]));
    // Bit depth 8 and colour type 2 (RGB), then compression, filter and interlace methods all 0.
    EXPECT_EQ((bytes{8, 2, 0, 0, 0}), bytes(c["IHDR"].begin() + 8, c["IHDR"].end()));
    EXPECT_EQ(bytes{0}, c["sRGB"]);  // perceptual
    bytes& z = c["IDAT"];
    ASSERT_GE(z.size(), 2u);
    EXPECT_EQ(8, z[0] & 0x0F);  // deflate (libpng may shrink the window for small images)
    // The top two bits of the zlib FLG byte are FLEVEL, and 0 marks the fastest setting.
    EXPECT_EQ(0, z[1] >> 6);  // zlib's "fastest" level mark: level 1
    // Each decompressed row is one filter byte plus 64 × 3 sample bytes, so 16 rows give 16 × 193
    // = 3088 bytes.
    bytes raw(16 * (1 + 64 * 3));
    uLongf size = raw.size();
    ASSERT_EQ(Z_OK, uncompress(raw.data(), &size, z.data(), z.size()));
    ASSERT_EQ(raw.size(), size);
    // A filter byte of 0 on every row means no filtering was applied.
    for (int row = 0; row < 16; row++) EXPECT_EQ(0, raw[row * (1 + 64 * 3)]) << row;
}

TEST_F(PngSaveTest, ImagesThatCannotBeEncodedLeaveNoValidFile) {
    log_capture capture;
    // The 0 × 0 image itself initialises, so the failure must come from the encoder.
    ASSERT_EQ(1, image_init(&img, 0, 0, 0));  // libpng refuses a zero size
    save();
    // The file was opened, but no complete PNG is left in it.
    EXPECT_TRUE(chunks(path).count("IEND") == 0);
    image_save_png(&img, nullptr);
    image_save_png(nullptr, stdout);
    // Three failures, one message each: the zero-size image, the null file and the null image.
    EXPECT_EQ(3u, capture.count("QUIL_DEMOS_X_7_IMAGE_SAVE_PNG", LOG_ERROR, "encoding error."));
    EXPECT_EQ("image_save_png", capture.lines()[0].function);
}

}  // namespace
