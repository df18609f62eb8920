// A whole play frame (game step, scene, map inset and render units, then the swap) at each
// level in an 800 x 600 window under the headless display, against a bare clear-and-swap of
// the same window. The goal is a quarter of the 20 ms frame period. The game is the shipped
// one (data/map2.png, read from the working directory) with the avatar standing at its start.
#include <GL/gl.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>

#include "intro/game.h"
#include "intro/keys.h"
#include "library/random.h"

namespace {

bool window_open = false;

bool open_window() {
    if (window_open) return true;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    if (!SDL_SetVideoMode(800, 600, 0, SDL_OPENGL)) return false;
    window_open = true;
    return true;
}

// The screens' part of a play frame: clear, the -1..1 projection.
void begin_frame() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -1, 10);
}

void BM_ClearAndSwap(benchmark::State& state) {
    if (!open_window()) {
        state.SkipWithError("no window");
        return;
    }
    for (auto _ : state) {
        begin_frame();
        SDL_GL_SwapBuffers();
    }
}
BENCHMARK(BM_ClearAndSwap)->Unit(benchmark::kMicrosecond);

void BM_PlayFrame(benchmark::State& state) {
    if (!open_window()) {
        state.SkipWithError("no window");
        return;
    }
    random_seed(7);
    MapGame* game = new MapGame();
    if (game->walls.width == 0) {
        delete game;
        state.SkipWithError("no map (run from the source folder)");
        return;
    }
    intro_start_play(game);
    game->state = 5;
    game->next_level = int(state.range(0));
    double t = 0;
    // Installs the level and warms the vertex pool up.
    for (int i = 0; i < 20; ++i) {
        begin_frame();
        MapGame::step(game, t += 20, game->click_buffer_ptrs[1]);
    }
    for (auto _ : state) {
        begin_frame();
        ClickEventBuffer* free_buffer = game->click_buffer_ptrs[1];
        free_buffer->count = 0;
        MapGame::step(game, t += 20, free_buffer);
        SDL_GL_SwapBuffers();
    }
    state.counters["level"] = game->level;
    delete game;
}
BENCHMARK(BM_PlayFrame)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace

