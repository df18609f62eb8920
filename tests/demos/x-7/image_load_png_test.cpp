/*
 * Tests image_load_png, which reads a PNG from a stream into an image of 32-bit pixels with alpha
 * in the top byte, then red, green and blue. Most files are built in memory by png_maker and read
 * through a memory_stream, and one test writes real files with PIL and reads them through a
 * stdio_stream. The cases cover every colour type and depth, agreement with PIL's RGBA conversion,
 * building into caller storage, malformed or oversized files that must give null and leave no
 * pixel buffer, and the trace lines of a load. Every image that loads is handed to release, which
 * calls image_destroy before object_retire.
 */
#include "demos/x-7/image_load_png.h"
#include "library/stdio_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/demos/x-7/memory_stream.h"
#include "tests/demos/x-7/png_maker.h"
#include "tests/demos/x-7/readback.h"
#include "tests/support/log_capture.h"

// Declared so the test can lower this category's threshold to trace and raise it back.
extern log_category log_category_QUIL_DEMOS_X_7_IMAGE_LOAD_PNG;

namespace {

using png_maker::bytes;

// The memory_stream lives only for this call, so the loader must finish reading before it returns;
// with null storage the loader allocates the image itself.
image* load(const bytes& file, image* storage = nullptr) {
    memory_stream m;
    return image_load_png(storage, memory_stream_open(&m, file));
}

// Accepts null so the result of a failed load can be passed straight in.
void release(image* img) {
    if (!img) return;
    image_destroy(img);
    object_retire(img);
}

struct Case {
    const char* name;
    png_maker::spec spec;
    std::vector<uint32_t> pixels;  // expected, top row first
};

// Two pixels per row, one row unless the rows say otherwise.
png_maker::spec make(uint8_t type, uint8_t depth, bytes packed, size_t row_bytes,
                     uint32_t width = 2, bytes palette = {}, bytes trns = {}) {
    // The height is the byte count over the bytes per row: in "rgb 3x2", 18 bytes at 9 per row
    // give 2 rows of 3 pixels.
    png_maker::spec s;
    s.width = width;
    s.height = uint32_t(packed.size() / row_bytes);
    s.colour_type = type;
    s.depth = depth;
    s.rows = png_maker::rows(packed, row_bytes);
    s.palette = palette;
    s.transparency = trns;
    return s;
}

// Each case checks the size, that stride equals width (no row padding), then every pixel in order.
TEST(ImageLoadPng, EveryColourTypeAndDepthBecomesArgb) {
    const bytes palette = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0, 0xC0};
    // Worked examples: in "grey 2" 0x6C splits into the levels 1, 2, 3 and 0, each scaled by 0x55
    // to 55, AA, FF and 00; in "palette 4 trns" the nibbles 1, 0, 2, 0 index the palette, tRNS
    // gives index 0 alpha FF and index 1 alpha 00, and index 2 has no tRNS entry so it stays
    // opaque; at depth 16 only the high byte of each sample is kept.
    const Case cases[] = {
        {"rgb 3x2", make(2, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}, 9, 3),
         {0xFF010203, 0xFF040506, 0xFF070809, 0xFF0A0B0C, 0xFF0D0E0F, 0xFF101112}},
        {"grey 8", make(0, 8, {0x40, 0xFF}, 2), {0xFF404040, 0xFFFFFFFF}},
        {"grey alpha", make(4, 8, {0x40, 0xAA, 0x01, 0x00}, 4), {0xAA404040, 0x00010101}},
        {"rgba", make(6, 8, {1, 2, 3, 4, 5, 6, 7, 8}, 8), {0x04010203, 0x08050607}},
        {"palette 8", make(3, 8, {2, 0}, 2, 2, palette), {0xFF708090, 0xFF102030}},
        {"palette 4 trns", make(3, 4, {0x10, 0x20}, 2, 4, palette, {0xFF, 0x00}),
         {0x00405060, 0xFF102030, 0xFF708090, 0xFF102030}},
        {"palette 2", make(3, 2, {0x1B}, 1, 4, palette, {0x00, 0x80}),
         {0x00102030, 0x80405060, 0xFF708090, 0xFFA0B0C0}},
        {"palette 1", make(3, 1, {0x80}, 1, 2, palette), {0xFF405060, 0xFF102030}},
        {"grey 1", make(0, 1, {0x80}, 1), {0xFFFFFFFF, 0xFF000000}},
        {"grey 2", make(0, 2, {0x6C}, 1, 4), {0xFF555555, 0xFFAAAAAA, 0xFFFFFFFF, 0xFF000000}},
        {"grey 4", make(0, 4, {0x3F}, 1), {0xFF333333, 0xFFFFFFFF}},
        {"grey 16", make(0, 16, {0xAB, 0xCD, 0x12, 0x34}, 4), {0xFFABABAB, 0xFF121212}},
        {"rgba 16", make(6, 16, {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0}, 16),
         {0x04010203, 0x08050607}},
        {"grey trns stays opaque", make(0, 8, {0x40, 0x41}, 2, 2, {}, {0x00, 0x40}),
         {0xFF404040, 0xFF414141}},
        {"rgb trns stays opaque", make(2, 8, {1, 2, 3, 4, 5, 6}, 6, 2, {}, {0, 1, 0, 2, 0, 3}),
         {0xFF010203, 0xFF040506}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        image* img = load(png_maker::make(c.spec));
        ASSERT_NE(nullptr, img);
        EXPECT_EQ(int(c.spec.width), img->width);
        EXPECT_EQ(int(c.spec.height), img->height);
        EXPECT_EQ(img->width, img->stride);
        ASSERT_EQ(c.pixels.size(), size_t(img->width) * img->height);
        for (size_t i = 0; i < c.pixels.size(); i++)
            EXPECT_EQ(c.pixels[i], img->pixels[i]) << std::hex << "pixel " << i;
        release(img);
    }
}

TEST(ImageLoadPng, AgreesWithAnIndependentDecoder) {
    char name[] = "/tmp/png_load_test_XXXXXX";
    // mkstemp only reserves a unique name; the descriptor is closed at once and PIL writes the
    // file at that path.
    close(mkstemp(name));
    const std::string path = name;
    // PIL writes a palette image with transparency and an RGBA one; both are
    // compared with PIL's own RGBA reading of the file.
    const char* scripts[] = {
        "im = Image.new('P', (7, 5)); im.putpalette([i * 37 % 256 for i in range(768)]); "
        "im.putdata([(x * 3 + y) % 9 for y in range(5) for x in range(7)]); "
        "im.save(p, 'PNG', transparency=bytes([0, 128, 255, 7]))",
        "im = Image.new('RGBA', (6, 4)); "
        "im.putdata([(x * 40, y * 60, 255 - x * y, 50 + x * 30) for y in range(4) for x in range(6)]); "
        "im.save(p, 'PNG')",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        std::string command = std::string("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                                          "p = sys.argv[1]; ") + script + "\" " + path;
        // Each script receives the path as sys.argv[1] and saves the test image there.
        ASSERT_EQ(0, system(command.c_str()));
        // Reference as RGBA through a conversion run by PIL itself.
        std::string rgba_command = "/usr/bin/python3 -c \"import sys; from PIL import Image; "
            "im = Image.open(sys.argv[1]).convert('RGBA'); im.save(sys.argv[1] + '.rgba.png')\" " + path;
        ASSERT_EQ(0, system(rgba_command.c_str()));
        std::string want = pil_readback(path + ".rgba.png");
        // The converted copy is removed as soon as its text is read.
        unlink((path + ".rgba.png").c_str());

        // Read from the real file; the stream is closed and retired right after loading, so the
        // image must not depend on it.
        stdio_stream* file = stdio_open(nullptr, path.c_str(), "rb");
        ASSERT_NE(nullptr, file);
        image* img = image_load_png(nullptr, &file->base);
        file->base.close(&file->base);
        object_retire(file);
        ASSERT_NE(nullptr, img);
        // Each pixel is written as red, green, blue and alpha, taken by shifting the stored value
        // right by 16, 8, 0 and 24 bits.
        std::string got = "RGBA " + std::to_string(img->width) + "x" + std::to_string(img->height) + "\n";
        for (int i = 0; i < img->width * img->height; i++) {
            uint32_t p = img->pixels[i];
            got += std::to_string(p >> 16 & 0xFF) + "," + std::to_string(p >> 8 & 0xFF) + "," +
                   std::to_string(p & 0xFF) + "," + std::to_string(p >> 24) +
                   (i + 1 == img->width * img->height ? "\n" : " ");
        }
        EXPECT_EQ(want, got);
        release(img);
    }
    unlink(path.c_str());
}

// The loader must build into storage filled with 0xA5, never reading the old contents, and leave
// its header allocator null so that retiring frees nothing.
TEST(ImageLoadPng, BuildsOnGivenStorage) {
    image storage;
    memset(&storage, 0xA5, sizeof storage);  // never instantiated
    image* img = load(png_maker::make(make(0, 8, {1, 2}, 2)), &storage);
    ASSERT_EQ(&storage, img);
    EXPECT_EQ(0xFF010101u, img->pixels[0]);
    EXPECT_EQ(nullptr, img->header.allocator);
    image_destroy(img);
    object_retire(img);
}

TEST(ImageLoadPng, BadInputGivesNullAndLeavesNothingBehind) {
    // Two rows of two RGB pixels, 6 bytes per row.
    const bytes good = png_maker::make(make(2, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 6));
    bytes truncated_data(good.begin(), good.end() - 20);  // cut inside IDAT
    bytes bad_crc = good;
    // Byte 29 follows the 8-byte signature, IHDR's 4-byte length, 4-byte type and 13 data bytes,
    // so it is the first byte of IHDR's CRC.
    bad_crc[29] ^= 0x01;  // IHDR's CRC
    bytes bad_idat = good;
    // Twenty bytes from the end lies before IEND's 12 bytes and IDAT's 4-byte CRC, inside IDAT's
    // data.
    bad_idat[good.size() - 20] ^= 0xFF;
    // These headers claim sizes that the single row of data cannot fill; the loader must refuse
    // them from the header alone.
    png_maker::spec huge = make(2, 8, {1, 2, 3}, 3, 1);
    huge.width = 1000000;
    huge.height = 1000000;
    png_maker::spec enormous = huge;
    enormous.width = 0x7FFFFFFF;
    png_maker::spec zero = huge;
    zero.width = 0;
    png_maker::spec bad_depth = make(2, 3, {1, 2, 3}, 3, 1);
    png_maker::spec short_rows = make(2, 8, {1, 2, 3}, 3, 1);
    short_rows.height = 50;  // data for one row only
    const std::pair<const char*, bytes> cases[] = {
        {"empty", {}},
        {"seven bytes", bytes(good.begin(), good.begin() + 7)},
        {"text", bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}},
        {"signature only", bytes(good.begin(), good.begin() + 8)},
        {"cut in IHDR", bytes(good.begin(), good.begin() + 20)},
        {"cut in IDAT", truncated_data},
        {"IHDR crc", bad_crc},
        {"IDAT damaged", bad_idat},
        {"1000000 x 1000000", png_maker::make(huge)},
        {"width 2^31-1", png_maker::make(enormous)},
        {"width 0", png_maker::make(zero)},
        {"depth 3", png_maker::make(bad_depth)},
        {"rows missing", png_maker::make(short_rows)},
    };
    log_capture capture;
    // Each case is loaded twice, once into zeroed caller storage whose pixels must stay null, so a
    // failure leaves no buffer behind either way.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(nullptr, load(c.second));
        image storage{};
        EXPECT_EQ(nullptr, load(c.second, &storage));
        EXPECT_EQ(nullptr, storage.pixels);
    }
    // A null stream also gives null.
    EXPECT_EQ(nullptr, image_load_png(nullptr, nullptr));
    // Only the text is refused for its signature; files too short for one say nothing.
    const char* category = "QUIL_DEMOS_X_7_IMAGE_LOAD_PNG";
    // Each warning appears twice because every case is loaded twice; a total of 4 lines means no
    // other case logs at all.
    EXPECT_EQ(2u, capture.count(category, LOG_WARNING, "not a valid png file."));
    EXPECT_EQ(2u, capture.count(category, LOG_WARNING, "image too large: 1000000 x 1000000."));
    EXPECT_EQ(4u, capture.size());
    for (const auto& line : capture.lines()) EXPECT_EQ("image_load_png", line.function);
}

// The threshold is raised to trace for a single load of a 2x1 grey-alpha file and set back to
// warning, the level the other tests count at.
TEST(ImageLoadPng, TracesTheFileItRead) {
    log_capture capture;
    log_setThreshold(&log_category_QUIL_DEMOS_X_7_IMAGE_LOAD_PNG, LOG_TRACE);
    release(load(png_maker::make(make(4, 8, {1, 2, 3, 4}, 4))));
    log_setThreshold(&log_category_QUIL_DEMOS_X_7_IMAGE_LOAD_PNG, LOG_WARNING);
    const char* category = "QUIL_DEMOS_X_7_IMAGE_LOAD_PNG";
    EXPECT_TRUE(capture.contains(category, LOG_TRACE, "image width: 2, height: 1"));
    EXPECT_TRUE(capture.contains(category, LOG_TRACE, "channels: 4"));
    EXPECT_TRUE(capture.contains(category, LOG_TRACE, "color type: GRAY_ALPHA"));
}

}  // namespace
