// The real back ends (run under scripts/with-services): how fast the realtime loop shows an
// 800x600 argb32 effect through the OpenGL adapter, against a bare clear-and-swap loop (the
// most any loop can present), and how long the audio callback takes per 1764-frame buffer
// against its 40 ms budget.
#include <GL/gl.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <vector>

#include "demos/system/audio_effect.h"
#include "demos/system/demo.h"
#include "demos/system/main-win32.h"
#include "demos/system/opengl_adapter.h"
#include "demos/system/pan_portaudio_driver.h"
#include "demos/system/video_effect.h"
#include "library/clock.h"

namespace {

int frames_drawn = 0;

// A full frame of changing pixels, as a software effect would draw it.
void draw_frame(effect* self, void* frame, double t) {
    auto* geometry = reinterpret_cast<argb32_video_effect*>(self);
    auto* pixels = static_cast<uint32_t*>(frame);
    const uint32_t shade = uint32_t(t) & 0xff;
    for (int y = 0; y < geometry->height; ++y)
        for (int x = 0; x < geometry->width; ++x)
            pixels[size_t(y) * geometry->pitch + x] = 0xFF000000u | (uint32_t(x) << 16) | (shade << 8) | uint32_t(y);
    ++frames_drawn;
}

void BM_BareClearAndSwap(benchmark::State& state) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || !SDL_SetVideoMode(800, 600, 0, SDL_OPENGL)) {
        state.SkipWithError("no display");
        return;
    }
    for (auto _ : state) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        SDL_GL_SwapBuffers();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    SDL_Quit();
}
BENCHMARK(BM_BareClearAndSwap)->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMillisecond);

// Two seconds of the realtime loop with "portaudio" and "sdlgl": each pass reads the audio
// clock, computes the adapter (the effect draws, the texture is uploaded, one quad) and
// presents (swap and event pump).
void BM_RealtimeLoopArgb32ThroughAdapter(benchmark::State& state) {
    for (auto _ : state) {
        demo* d = get_demo();
        d->name = "backends bench";
        d->width = 800;
        d->height = 600;
        d->frame_period = 20.0;
        d->sample_rate = 44100;
        d->audio_device = "default";
        d->duration = 2000.0;
        d->running = 1;
        d->time = 0.0;
        audio_effect* sound = audio_effect_instantiate(nullptr);
        argb32_video_effect* picture = argb32_video_effect_instantiate(nullptr);
        picture->base.compute = draw_frame;
        d->set_audio_effect(d, &sound->base);
        d->set_video_effect(d, &picture->base);
        frames_drawn = 0;
        if (win32_main_loop(d) != 0) {
            state.SkipWithError("the realtime loop did not run (no display or audio server?)");
            return;
        }
        state.SetIterationTime(d->time / 1000.0);
        state.counters["fps"] = frames_drawn * 1000.0 / d->time;
        state.counters["frame_period_ms"] = d->frame_period;
    }
}
BENCHMARK(BM_RealtimeLoopArgb32ThroughAdapter)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The callback on its own, with the clock running and the default audio effect (which writes
// every sample of its parts), for a buffer of 1764 frames.
void BM_AudioCallbackPerBuffer(benchmark::State& state) {
    audio_effect* sound = audio_effect_instantiate(nullptr);
    audio_effect_set_format(sound, 44100, 1764, 2);
    pan_portaudio_driver* driver = pan_portaudio_driver_instantiate(nullptr);
    driver->sample_rate = 44100;
    driver->audio_effect = &sound->base;
    driver->frames_per_buffer.store(1764);
    driver->clock_started.store(1);
    std::vector<float> buffer(1764 * 2, 1.0f);
    PaStreamCallbackTimeInfo time = {};
    const double began = clock_get_time();
    for (auto _ : state) {
        time.outputBufferDacTime += 0.04;
        pan_portaudio_callback(nullptr, buffer.data(), 1764, &time, 0, driver);
        benchmark::DoNotOptimize(buffer.data());
    }
    const double ms_per_buffer = (clock_get_time() - began) / double(state.iterations());
    state.counters["budget_percent"] = ms_per_buffer / 40.0 * 100.0;
    if (buffer[100] != 0.0f) state.SkipWithError("the effect did not compute");
}
BENCHMARK(BM_AudioCallbackPerBuffer)->Unit(benchmark::kMicrosecond);

}  // namespace
