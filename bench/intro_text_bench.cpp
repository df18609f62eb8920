// The production's text, which renders every text anew (no glyph cache): one "press start."
// at 64 pixels drawn into an 800 x 600 window under the headless display, against the same
// window's bare clear, and the canvas work alone (measure, zeroed canvas, render) without GL.
#include <GL/gl.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include "demos/freetype/ft_renderer.h"
#include "demos/x-7/image.h"
#include "intro/text.h"
#include "library/strings.h"

namespace {

bool open_window() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    if (!SDL_SetVideoMode(800, 600, 0, SDL_OPENGL)) return false;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    return true;
}

// glFinish so each iteration counts the pixels reaching the framebuffer.
void BM_ClearOnly(benchmark::State& state) {
    if (!open_window()) {
        state.SkipWithError("no window");
        return;
    }
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
    }
    SDL_Quit();
}
BENCHMARK(BM_ClearOnly)->Unit(benchmark::kMicrosecond);

void BM_DrawTextPressStart(benchmark::State& state) {
    if (!open_window()) {
        state.SkipWithError("no window");
        return;
    }
    intro_draw_text("press start.", 0, 0, INTRO_TEXT_CENTRE);  // the renderer is made here
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        intro_draw_text("press start.", 0, 0, INTRO_TEXT_CENTRE);
        glFinish();
    }
    SDL_Quit();
}
BENCHMARK(BM_DrawTextPressStart)->Unit(benchmark::kMicrosecond);

void BM_RenderCanvasPressStart(benchmark::State& state) {
    ft_renderer* r = intro_text_renderer();
    if (!r) {
        state.SkipWithError("no renderer");
        return;
    }
    const char* text = "press start.";
    for (auto _ : state) {
        string s;
        s.header.mark = 0;
        string_instantiate(&s);
        s.set(&s, text);
        image extent;
        extent.header.mark = 0;
        image_instantiate(&extent);
        r->compute_string_extent(r, &extent, &s);
        intro_text_layout l = intro_layout_text(extent.width, extent.height, 0, 0, 2);
        image canvas;
        canvas.header.mark = 0;
        image_instantiate(&canvas);
        image_init(&canvas, l.canvas_width, l.canvas_height, l.canvas_width);
        r->pen_x = 0;
        r->pen_y = l.baseline;
        r->replace = 1;
        r->draw_string(r, &canvas, &s);
        benchmark::DoNotOptimize(canvas.pixels[0]);
        image_destroy(&canvas);
        object_retire(&canvas);
        object_retire(&extent);
        s.clear(&s);
        object_retire(&s);
    }
}
BENCHMARK(BM_RenderCanvasPressStart)->Unit(benchmark::kMicrosecond);

}  // namespace
