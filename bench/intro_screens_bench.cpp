// The production's frame by screen, in an 800 x 600 window under the headless display, against
// a bare clear and swap (the frame period is 20 ms); where the press-start screen's time goes
// (its clear alone, its four texts alone); and the audio callback rendering click bursts into
// every 40 ms buffer, against that buffer's duration.
#include <GL/gl.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "intro/clicks.h"
#include "intro/game.h"
#include "intro/keys.h"
#include "intro/screens.h"
#include "intro/text.h"
#include "intros/system/demo-main.h"

namespace {

constexpr double frame_ms = 20.0;

// Wall time of one iteration as a share of a budget, averaged over the iterations.
struct Share {
    double budget_ms;
    double total = 0.0;
    std::chrono::steady_clock::time_point start;
    explicit Share(double budget) : budget_ms(budget) {}
    void begin() { start = std::chrono::steady_clock::now(); }
    void end() {
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count() / budget_ms * 100.0;
    }
    benchmark::Counter counter() const {
        return benchmark::Counter(total, benchmark::Counter::kAvgIterations);
    }
};

bool window_open = false;
bool open_window() {
    if (window_open) return true;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    if (!SDL_SetVideoMode(800, 600, 0, SDL_OPENGL)) return false;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    window_open = true;
    return true;
}

void BM_ClearAndSwap(benchmark::State& state) {
    if (!open_window()) return state.SkipWithError("no window");
    Share share{frame_ms};
    for (auto _ : state) {
        share.begin();
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SDL_GL_SwapBuffers();
        glFinish();
        share.end();
    }
    state.counters["pct_of_frame"] = share.counter();
}
BENCHMARK(BM_ClearAndSwap)->Unit(benchmark::kMicrosecond);

// Frames of one screen: arg 0 is the screen, arg 1 the level for play. The screen is
// installed again before its own timer would move on, so every frame draws that screen.
void BM_Screen(benchmark::State& state) {
    if (!open_window()) return state.SkipWithError("no window");
    const unsigned screen = unsigned(state.range(0));
    auto game = std::make_unique<MapGame>();
    if (screen == SCREEN_PLAY) {
        intro_start_play(game.get());
        game->next_level = int(state.range(1));
        game->reset_pending = true;
    }
    double now = 0.0;
    intro_request_screen(game.get(), screen);
    Share share{frame_ms};
    // Warm-up: the first frames of play build the level and the render core's pools.
    for (int i = 0; i < 5; ++i, now += frame_ms) intro_frame_at(game.get(), now);
    for (auto _ : state) {
        share.begin();
        intro_frame_at(game.get(), now);
        SDL_GL_SwapBuffers();
        glFinish();
        share.end();
        now += frame_ms;
        const double t = now - game->state_start;
        if (screen != SCREEN_PLAY && t > 900.0) intro_request_screen(game.get(), screen);
        if (screen == SCREEN_PLAY && (game->state != SCREEN_PLAY || game->level != state.range(1))) {
            // Keep playing the level asked for (a level left or the game over is undone).
            game->next_level = int(state.range(1));
            game->reset_pending = true;
            intro_request_screen(game.get(), SCREEN_PLAY);
        }
    }
    state.counters["pct_of_frame"] = share.counter();
}
BENCHMARK(BM_Screen)
    ->ArgsProduct({{SCREEN_TITLE}, {0}})
    ->ArgsProduct({{SCREEN_PRESS_START}, {0}})
    ->ArgsProduct({{SCREEN_PRE_ROLL}, {0}})
    ->ArgsProduct({{SCREEN_PLAY}, {0, 1, 2, 3}})
    ->ArgsProduct({{SCREEN_GAME_OVER}, {0}})
    ->ArgNames({"screen", "level"})
    ->Unit(benchmark::kMicrosecond);

// The press-start screen's four texts without the rest of its frame.
void BM_PressStartTextsOnly(benchmark::State& state) {
    if (!open_window()) return state.SkipWithError("no window");
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -1, 10);
    intro_draw_text("QM.3519", 0, 0, INTRO_TEXT_CENTRE);  // the renderer is made here
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        for (int pass = 0; pass < 2; ++pass) {
            intro_draw_text("QM.3519", 0.001f * pass, 0.0f, INTRO_TEXT_CENTRE);
            intro_draw_text("press start.", 0.001f * pass, -0.09f, INTRO_TEXT_CENTRE);
        }
        glFinish();
    }
}
BENCHMARK(BM_PressStartTextsOnly)->Unit(benchmark::kMicrosecond);

// The audio effect's compute for one 40 ms buffer of 1764 frames, with bursts sounding over
// the whole buffer: arg 0 click times per buffer (2 as in play, 256 a full buffer).
void BM_AudioCallbackWithClicks(benchmark::State& state) {
    intro_reset_production_values();
    intro_create_game();
    MapGame* game = intro_game;
    audio_effect* a = &intro_audio_effect_instantiate(nullptr)->base;
    effect* e = &a->base;
    e->configure(e);
    constexpr int frames = 1764;
    a->set_format(a, 44100, frames, 2);
    std::unique_ptr<float[]> buffer(new float[2 * frames]);
    const unsigned times = unsigned(state.range(0));
    double t = 0.0;
    Share share{40.0};
    for (auto _ : state) {
        state.PauseTiming();
        // The part's start in screen time; bursts begin just before it, so they cover it.
        const double c = intro_samples_to_ms(int(game->audio_samples.load() - game->audio_base.load()));
        ClickEventBuffer* b = intro_clicks_flip(game);
        b->count = 0;
        for (unsigned i = 0; i < times; ++i) b->data[b->count++] = c - 5.0 + 0.01 * i;
        intro_clicks_flip(game);  // back: the audio side reads what was just written
        state.ResumeTiming();
        audio_area area = {buffer.get(), 0, frames};
        share.begin();
        e->compute(e, &area, t);
        share.end();
        benchmark::DoNotOptimize(buffer[2 * frames - 1]);
        t += 40.0;
    }
    intro_destroy_game();
    state.counters["pct_of_buffer"] = share.counter();
}
BENCHMARK(BM_AudioCallbackWithClicks)->Arg(2)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace
