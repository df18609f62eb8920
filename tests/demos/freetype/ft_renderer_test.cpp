#include "demos/freetype/ft_renderer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "demos/lib/url.h"
#include "demos/lib/virtual_loader.h"
#include "library/stdio_stream.h"
#include "library/strings.h"
#include "tests/demos/x-7/memory_stream.h"
#include "tests/support/log_capture.h"

namespace {

const char* const dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const liberation = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
const char* const category = "QUIL_DEMOS_FREETYPE_FT_RENDERER";

stream* open_font(const char* path) {
    stdio_stream* s = stdio_open(nullptr, path, "rb");
    return s ? &s->base : nullptr;
}

struct Target {
    image img{};
    Target(int w, int h, uint32_t fill) {
        image_instantiate(&img);
        image_init(&img, w, h, w);
        for (int i = 0; i < w * h; i++) img.pixels[i] = fill;
    }
    ~Target() { image_destroy(&img); }
    uint32_t at(int x, int y) const { return img.pixels[y * img.stride + x]; }
};

// A renderer without its default face (no "fonts" host), with DejaVu Sans loaded.
struct FtRendererTest : ::testing::Test {
    ft_renderer* r = nullptr;
    void SetUp() override {
        virtual_loader* loader = get_virtual_loader();
        loader->set_url(loader, "fonts", nullptr);
        log_capture quiet;  // the missing default face is logged
        r = ft_renderer_instantiate(nullptr);
        ASSERT_NE(nullptr, r);
        r->set_defaults(r);
        int id = r->load_font(r, open_font(dejavu));
        ASSERT_EQ(1, id);
        r->select_font(r, id);
    }
    void TearDown() override {
        r->close(r);
        object_retire(r);
    }
    int advance_sum(const char* text, int size) {
        FT_Face face = r->faces[r->current_font - 1];
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(size));
        int sum = 0;
        for (const char* c = text; *c; c++) {
            FT_Load_Char(face, FT_ULong(static_cast<unsigned char>(*c)), 0);
            sum += int(face->glyph->advance.x >> 6);
        }
        return sum;
    }
};

// The default face is "virtual://fonts/arial.ttf": with the host mapped to a folder that holds
// one (Liberation Sans, metric-compatible), it is loaded and selected; without, that is logged.
TEST(FtRendererDefaultFace, LoadedThroughTheFontsHost) {
    char folder[] = "/tmp/ft_fonts_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    std::string face = std::string(folder) + "/arial.ttf";
    ASSERT_EQ(0, symlink(liberation, face.c_str()));
    virtual_loader* loader = get_virtual_loader();
    url base;
    base.header.mark = 0;
    url_instantiate(&base);
    base.parse(&base, (std::string(folder) + "/").c_str());
    loader->add_search_path(loader, "fonts", &base);
    base.destroy(&base);
    object_retire(&base);

    ft_renderer* r = ft_renderer_instantiate(nullptr);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(1u, r->face_count);
    EXPECT_EQ(1, r->current_font);
    EXPECT_STREQ("Liberation Sans", r->faces[0]->family_name);
    EXPECT_EQ(0, r->pixel_size);
    r->set_defaults(r);
    EXPECT_EQ(12, r->pixel_size);
    r->close(r);
    object_retire(r);

    loader->set_url(loader, "fonts", nullptr);
    log_capture capture;
    r = ft_renderer_instantiate(nullptr);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(0, r->current_font);
    EXPECT_TRUE(capture.contains(category, LOG_WARNING, "stream was null."));
    EXPECT_TRUE(capture.contains(category, LOG_ERROR, "couldn't load default font."));
    object_retire(r);
    unlink(face.c_str());
    rmdir(folder);
}

TEST_F(FtRendererTest, SixteenFacesAtMostAndCloseStartsAgainAtOne) {
    for (int id = 2; id <= 16; id++) EXPECT_EQ(id, r->load_font(r, open_font(id % 2 ? dejavu : liberation)));
    EXPECT_EQ(0, r->load_font(r, open_font(dejavu)));  // the 17th: its stream is closed
    EXPECT_EQ(16u, r->face_count);
    r->close(r);
    EXPECT_EQ(0u, r->face_count);
    EXPECT_EQ(0, r->current_font);
    EXPECT_EQ(1, r->load_font(r, open_font(liberation)));
}

TEST_F(FtRendererTest, SelectFontClampsAndIgnoresZeroAndNegatives) {
    ASSERT_EQ(2, r->load_font(r, open_font(liberation)));
    r->select_font(r, 5);
    EXPECT_EQ(2, r->current_font);
    r->select_font(r, 0);
    EXPECT_EQ(2, r->current_font);
    r->select_font(r, -3);
    EXPECT_EQ(2, r->current_font);
    r->select_font(r, 1);
    EXPECT_EQ(1, r->current_font);
}

TEST_F(FtRendererTest, BadFontDataIsRefusedAndLogged) {
    log_capture capture;
    EXPECT_EQ(0, r->load_font(r, nullptr));
    std::vector<uint8_t> garbage(5000, 0x41);
    memory_stream m;
    EXPECT_EQ(0, r->load_font(r, memory_stream_open(&m, garbage)));
    EXPECT_EQ(1, m.base.closed);
    EXPECT_EQ(1u, r->face_count);
    EXPECT_TRUE(capture.contains(category, LOG_WARNING, "stream was null."));
    EXPECT_TRUE(capture.contains(category, LOG_ERROR, "couldn't open face."));
}

std::vector<uint8_t> file_bytes(const char* path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = fopen(path, "rb")) {
        for (int c; (c = fgetc(f)) != EOF;) bytes.push_back(uint8_t(c));
        fclose(f);
    }
    return bytes;
}

// Counts the calls that reach a memory stream.
int stream_calls = 0;
size_t counted_read(void* buffer, size_t size, size_t count, stream* s) {
    ++stream_calls;
    return memory_stream_read(buffer, size, count, s);
}
int counted_seek(stream* s, int64_t offset, int whence) {
    ++stream_calls;
    return memory_stream_seek(s, offset, whence);
}

// The face's file is read once, at load: drawing and measuring read nothing more from the
// stream, which stays open until the face is closed. Results do not depend on how it is read.
TEST_F(FtRendererTest, AFaceReadsItsStreamOnceAndClosesItWithTheFace) {
    const std::vector<uint8_t> bytes = file_bytes(liberation);
    ASSERT_FALSE(bytes.empty());
    memory_stream m;
    memory_stream_open(&m, bytes);
    m.base.read = counted_read;
    m.base.seek = counted_seek;
    const int id = r->load_font(r, &m.base);
    ASSERT_EQ(2, id);
    const int after_load = stream_calls;

    Target from_memory(300, 80, 0xFF000000), from_file(300, 80, 0xFF000000);
    r->colour = 0xFFFFFFFF;
    r->pixel_size = 48;
    r->select_font(r, id);
    r->pen_x = 4;
    r->pen_y = 60;
    r->draw_cstring(r, &from_memory.img, "press start.");
    const int pen_from_memory = r->pen_x;
    string text{};
    string_instantiate(&text);
    text.set(&text, "press start.");
    image extent{};
    r->compute_string_extent(r, &extent, &text);
    EXPECT_EQ(after_load, stream_calls);
    EXPECT_EQ(0, m.base.closed);

    // The same face through a file stream draws the same pixels.
    ASSERT_EQ(3, r->load_font(r, open_font(liberation)));
    r->select_font(r, 3);
    r->pen_x = 4;
    r->draw_cstring(r, &from_file.img, "press start.");
    EXPECT_EQ(pen_from_memory, r->pen_x);
    EXPECT_EQ(0, memcmp(from_memory.img.pixels, from_file.img.pixels, 300 * 80 * 4));
    text.clear(&text);
    object_retire(&text);

    r->close(r);
    EXPECT_EQ(1, m.base.closed);
}

// The size is set again only when it changed; a change made to the face behind the renderer's
// back is noticed.
TEST_F(FtRendererTest, PixelSizeFollowsTheRendererWhateverElseChangedTheFace) {
    Target first(200, 80, 0), again(200, 80, 0);
    r->colour = 0xFFFFFFFF;
    r->pixel_size = 64;
    r->pen_y = 64;
    r->pen_x = 0;
    r->draw_cstring(r, &first.img, "Ag");
    const int advance = r->pen_x;
    FT_Set_Pixel_Sizes(r->faces[0], 0, 20);
    r->pen_x = 0;
    r->draw_cstring(r, &again.img, "Ag");
    EXPECT_EQ(advance, r->pen_x);
    EXPECT_EQ(0, memcmp(first.img.pixels, again.img.pixels, 200 * 80 * 4));
    r->pixel_size = 20;  // a new size for the renderer itself
    r->pen_x = 0;
    r->draw_cstring(r, &again.img, "Ag");
    EXPECT_EQ(advance_sum("Ag", 20), r->pen_x);
}

TEST_F(FtRendererTest, MeasuresAdvancesInWholePixelsAndThePixelHeight) {
    r->pixel_size = 64;
    string s{};
    string_instantiate(&s);
    s.set(&s, "AB");
    image out{};
    out.width = 99;
    r->compute_string_extent(r, &out, &s);
    EXPECT_EQ(advance_sum("AB", 64), out.width);
    EXPECT_GT(out.width, 60);
    EXPECT_EQ(64, out.height);
    EXPECT_EQ(out.width, out.stride);
    EXPECT_EQ(nullptr, out.pixels);
    r->current_font = 0;  // no face: a zero extent
    r->compute_string_extent(r, &out, &s);
    EXPECT_EQ(0, out.width + out.height + out.stride);
    s.clear(&s);
    object_retire(&s);
}

TEST_F(FtRendererTest, DrawingAdvancesThePenAndBlendsTheColour) {
    Target t(200, 60, 0xFF000000);
    r->pixel_size = 40;
    r->pen_x = 5;
    r->pen_y = 45;
    r->colour = 0xFFFF8000;
    r->draw_cstring(r, &t.img, "Hog");
    EXPECT_EQ(5 + advance_sum("Hog", 40), r->pen_x);
    int full = 0, touched = 0;
    for (int i = 0; i < 200 * 60; i++) {
        uint32_t p = t.img.pixels[i];
        if (p == 0xFF000000) continue;
        touched++;
        // Every channel moved toward the colour: green never passes 0x80, blue stays 0.
        EXPECT_EQ(0u, p & 0xFF);
        EXPECT_LE((p >> 8) & 0xFF, 0x80u);
        if ((p >> 16 & 0xFF) >= 0xFD) full++;
    }
    EXPECT_GT(full, 100);
    EXPECT_GT(touched, full);
    // Nothing above the tallest glyph nor left of the pen's start.
    for (int y = 0; y < 10; y++) EXPECT_EQ(0xFF000000u, t.at(100, y));
    for (int y = 0; y < 60; y++) EXPECT_EQ(0xFF000000u, t.at(0, y));
}

TEST_F(FtRendererTest, ReplaceWritesCoverageAsAlphaAndTransparentBlendChangesNothing) {
    Target t(60, 60, 0x12345678);
    r->pixel_size = 50;
    r->pen_x = 10;
    r->pen_y = 50;
    r->colour = 0x00ABCDEF;
    r->draw_cstring(r, &t.img, "H");
    for (int i = 0; i < 60 * 60; i++) ASSERT_EQ(0x12345678u, t.img.pixels[i]);
    r->replace = 1;
    r->pen_x = 10;
    r->draw_cstring(r, &t.img, "H");
    int full = 0;
    for (int i = 0; i < 60 * 60; i++) {
        uint32_t p = t.img.pixels[i];
        if (p == 0x12345678u) continue;
        EXPECT_EQ(0xABCDEFu, p & 0xFFFFFF);
        if (p >> 24 == 0xFF) full++;
    }
    EXPECT_GT(full, 100);
}

// The stem of a huge "I" covers the whole of a small image, edges included; pens far outside
// draw nothing and write nowhere (the image is exactly its pixels under the sanitizer).
TEST_F(FtRendererTest, SpansReachEveryEdgeAndNeverLeaveTheImage) {
    Target t(10, 10, 0);
    r->pixel_size = 400;
    r->replace = 1;
    r->colour = 0x00FFFFFF;
    FT_Face face = r->faces[0];
    FT_Set_Pixel_Sizes(face, 0, 400);
    FT_Load_Char(face, 'I', 0);
    r->pen_x = -int(face->glyph->metrics.horiBearingX >> 6) - 5;
    r->pen_y = 200;
    r->draw_cstring(r, &t.img, "I");
    for (int i = 0; i < 100; i++) EXPECT_EQ(0xFFFFFFFFu, t.img.pixels[i]) << i;
    const int pens[][2] = {{-100000, 5}, {100000, 5}, {5, -100000}, {5, 100000}, {-500, -500}};
    Target u(10, 10, 7);
    for (auto& p : pens) {
        r->pen_x = p[0];
        r->pen_y = p[1];
        r->draw_cstring(r, &u.img, "IW@");
    }
    for (int i = 0; i < 100; i++) EXPECT_EQ(7u, u.img.pixels[i]);
}

// A square outline, in 26.6 units relative to the pen, from (x0, y0) to (x1, y1), y up.
struct Square {
    ft_outline_object object{};
    FT_Vector points[4];
    char tags[4] = {FT_CURVE_TAG_ON, FT_CURVE_TAG_ON, FT_CURVE_TAG_ON, FT_CURVE_TAG_ON};
    short contours[1] = {3};
    Square(int x0, int y0, int x1, int y1) {
        points[0] = {x0 * 64, y0 * 64};
        points[1] = {x1 * 64, y0 * 64};
        points[2] = {x1 * 64, y1 * 64};
        points[3] = {x0 * 64, y1 * 64};
        object_instantiate(&object, sizeof object);
        object.outline.n_points = 4;
        object.outline.n_contours = 1;
        object.outline.points = points;
        object.outline.tags = tags;
        object.outline.contours = contours;
    }
};

TEST_F(FtRendererTest, OutlinesDrawInTheColourWithoutMovingThePen) {
    Target t(8, 8, 0xFF000000);
    Square sq(0, 0, 4, 3);  // 4 wide, 3 tall above the baseline
    r->pen_x = 2;
    r->pen_y = 5;
    r->colour = 0xFFFFFFFF;
    EXPECT_EQ(0, r->draw_outline(r, &t.img, &sq.object));
    EXPECT_EQ(2, r->pen_x);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            bool inside = x >= 2 && x < 6 && y >= 3 && y < 6;
            // Full coverage at colour alpha 255 moves 254/256 of the way.
            EXPECT_EQ(inside ? 0xFFFDFDFDu : 0xFF000000u, t.at(x, y)) << x << "," << y;
        }
}

TEST_F(FtRendererTest, OutlinedImageTakesSourcePixelsInsideTheSourceOnly) {
    Target t(8, 8, 0);
    Target source(6, 8, 0xFFFFFFFF);
    Square sq(0, 0, 8, 8);
    r->pen_x = 0;
    r->pen_y = 7;
    r->colour = 0xFF000000;  // only its alpha counts here
    // dx = -2: target columns 0 and 1 lie left of the source and are dropped; the span then
    // reaches the source's right edge and stops one pixel before it. dy = 5: rows 0 to 2 only.
    EXPECT_EQ(0, r->draw_outlined_image(r, &t.img, &sq.object, &source.img, -2, 5));
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            bool drawn = y <= 2 && x >= 2 && x <= 6;
            EXPECT_EQ(drawn ? 0xFDFDFDFDu : 0u, t.at(x, y)) << x << "," << y;
        }
    EXPECT_NE(0, r->draw_outlined_image(r, &t.img, &sq.object, nullptr, 0, 0));
}

}  // namespace
