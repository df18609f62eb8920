// Cost of drawing one line of text ("press start." at 64 px, as the intro's title screen does)
// with the framework's renderer, next to its anchor measured in the same run: bare FreeType on
// the same face and glyphs (face opened by FreeType itself, size set once, each glyph loaded and
// its outline rendered through the same direct span callback into the same kind of image).
// The ratio renderer / bare is the figure to judge: the renderer's own overhead.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstring>

#include "demos/freetype/ft_renderer.h"
#include "demos/x-7/image.h"
#include "library/stdio_stream.h"

namespace {

const char* const face_path = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
const char* const text = "press start.";
constexpr int pixel_size = 64;
constexpr int pen_x = 100, pen_y = 300;

image* target_image() {
    static image img{};
    if (!img.pixels) {
        image_instantiate(&img);
        image_init(&img, 800, 600, 800);
        std::memset(img.pixels, 0, size_t(img.stride) * size_t(img.height) * 4);
    }
    return &img;
}

void BM_TextDraw_FtRenderer(benchmark::State& state) {
    ft_renderer* r = ft_renderer_instantiate(nullptr);  // no "fonts" host: no default face
    stdio_stream* s = stdio_open(nullptr, face_path, "rb");
    if (!r || !s) {
        state.SkipWithError("no renderer or face");
        return;
    }
    r->select_font(r, r->load_font(r, &s->base));
    r->pixel_size = pixel_size;
    r->colour = 0xFFFFFFFF;
    image* target = target_image();
    for (auto _ : state) {
        r->pen_x = pen_x;
        r->pen_y = pen_y;
        r->draw_cstring(r, target, text);
    }
    benchmark::DoNotOptimize(target->pixels[pen_y * target->stride + pen_x + 10]);
    r->close(r);
    object_retire(r);
}

// The same span work as the renderer's colour spans (blend toward white, full alpha).
struct bare_context {
    image* target;
    int pen_x, pen_y;
};

void bare_spans(int y, int count, const FT_Span* spans, void* user) {
    const bare_context* c = static_cast<bare_context*>(user);
    const int row = c->pen_y - y;
    if (row < 0 || row >= c->target->height) return;
    uint32_t* line = c->target->pixels + row * c->target->stride;
    for (int k = 0; k < count; k++) {
        const uint32_t g = (255u * spans[k].coverage) >> 8;
        for (int x = c->pen_x + spans[k].x, end = x + spans[k].len; x < end; x++) {
            const uint32_t d = line[x], colour = 0xFFFFFFFFu;
            const uint32_t rb = d & 0x00FF00FFu, ag = (d >> 8) & 0x00FF00FFu;
            const uint32_t crb = colour & 0x00FF00FFu, cag = (colour >> 8) & 0x00FF00FFu;
            line[x] = ((rb + (((crb - rb) * g) >> 8)) & 0x00FF00FFu) |
                      (((ag + (((cag - ag) * g) >> 8)) << 8) & 0xFF00FF00u);
        }
    }
}

void BM_TextDraw_BareFreeType(benchmark::State& state) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, face_path, 0, &face) != 0) {
        state.SkipWithError("no FreeType or face");
        return;
    }
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    FT_Set_Pixel_Sizes(face, 0, pixel_size);
    image* target = target_image();
    bare_context context = {target, pen_x, pen_y};
    FT_Raster_Params params = {};
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = bare_spans;
    params.user = &context;
    for (auto _ : state) {
        context.pen_x = pen_x;
        for (const char* c = text; *c; c++) {
            FT_UInt index = FT_Get_Char_Index(face, FT_ULong(static_cast<unsigned char>(*c)));
            if (FT_Load_Glyph(face, index, 0) != 0) continue;
            params.source = &face->glyph->outline;
            params.clip_box = {-FT_Pos(context.pen_x), FT_Pos(pen_y) - target->height + 1,
                               FT_Pos(target->width) - context.pen_x, FT_Pos(pen_y) + 1};
            FT_Outline_Render(library, &face->glyph->outline, &params);
            context.pen_x += int(face->glyph->advance.x >> 6);
        }
    }
    benchmark::DoNotOptimize(target->pixels[pen_y * target->stride + pen_x + 10]);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

}  // namespace

// Five rounds each; run with --benchmark_enable_random_interleaving=true to interleave them.
BENCHMARK(BM_TextDraw_FtRenderer)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TextDraw_BareFreeType)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
