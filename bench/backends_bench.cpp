// The real back ends (run under scripts/with-services): how fast the realtime loop shows an
// 800x600 argb32 effect through the OpenGL adapter, against two bare programs in the same run
// and with the window and GL attributes the "sdlgl" driver asks for: a clear-and-swap loop (the
// most any loop can present) and an upload-and-quad loop (the texture upload and quad the
// adapter does, with nothing of the framework around it); and how long the audio callback
// takes per 1764-frame buffer against its 40 ms budget. Each figure is given over several
// samples (repetitions); --benchmark_enable_random_interleaving=true interleaves them.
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

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kSamples = 5;

int frames_drawn = 0;

// A full frame of changing pixels, as a software effect would draw it.
void fill_frame(uint32_t* pixels, int width, int height, int pitch, double t) {
    const uint32_t shade = uint32_t(t) & 0xff;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[size_t(y) * pitch + x] = 0xFF000000u | (uint32_t(x) << 16) | (shade << 8) | uint32_t(y);
}

void draw_frame(effect* self, void* frame, double t) {
    auto* geometry = reinterpret_cast<argb32_video_effect*>(self);
    fill_frame(static_cast<uint32_t*>(frame), geometry->width, geometry->height, geometry->pitch, t);
    ++frames_drawn;
}

// The window as the "sdlgl" driver opens it: its colour sizes for the screen's depth, a 16-bit
// depth buffer, double buffering.
bool open_window() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    SDL_WM_SetCaption("backends bench", nullptr);
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    if (!info || !info->vfmt) return false;
    const int bits_per_pixel = info->vfmt->BitsPerPixel;
    const int red = bits_per_pixel == 32 ? 8 : 5, green = bits_per_pixel == 32 ? 8 : 6,
              blue = bits_per_pixel == 32 ? 8 : 5;
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, red);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, green);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, blue);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    return SDL_SetVideoMode(kWidth, kHeight, bits_per_pixel, SDL_OPENGL) != nullptr;
}

// Swap and empty the event queue, as a present does.
void swap_and_pump() {
    SDL_GL_SwapBuffers();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
}

void BM_BareClearAndSwap(benchmark::State& state) {
    if (!open_window()) {
        state.SkipWithError("no display");
        SDL_Quit();
        return;
    }
    for (auto _ : state) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        swap_and_pump();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    SDL_Quit();
}
BENCHMARK(BM_BareClearAndSwap)->MinTime(2.0)->Repetitions(kSamples)->UseRealTime()->Unit(benchmark::kMillisecond);

// The adapter's work with nothing around it: an 800x600 BGRA upload into a 1024x1024 RGBA
// texture (linear, clamped), one textured quad, swap. With the argument 1 the frame is also
// drawn each pass, by the same code as the effect in the realtime loop, so that the loop's
// figure and this one differ only by what the framework adds.
void BM_BareUploadAndQuad(benchmark::State& state) {
    const bool draws = state.range(0) != 0;
    if (!open_window()) {
        state.SkipWithError("no display");
        SDL_Quit();
        return;
    }
    constexpr int kTexture = 1024;
    std::vector<uint32_t> texture(size_t(kTexture) * kTexture, 0);
    std::vector<uint32_t> frame(size_t(kWidth) * kHeight);
    fill_frame(frame.data(), kWidth, kHeight, kWidth, 0.0);
    GLuint name = 0;
    glEnable(GL_TEXTURE_2D);
    glGenTextures(1, &name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kTexture, kTexture, 0, GL_RGBA, GL_UNSIGNED_BYTE, texture.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1.0, 1.0, 1.0, -1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const float u_max = float(kWidth) / kTexture, v_max = float(kHeight) / kTexture;
    double t = 0.0;
    for (auto _ : state) {
        if (draws) fill_frame(frame.data(), kWidth, kHeight, kWidth, t += 1.0);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                        frame.data());
        glBegin(GL_QUADS);
        glTexCoord2f(0.0f, 0.0f);
        glVertex2f(-1.0f, -1.0f);
        glTexCoord2f(0.0f, v_max);
        glVertex2f(-1.0f, 1.0f);
        glTexCoord2f(u_max, v_max);
        glVertex2f(1.0f, 1.0f);
        glTexCoord2f(u_max, 0.0f);
        glVertex2f(1.0f, -1.0f);
        glEnd();
        swap_and_pump();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    glDeleteTextures(1, &name);
    SDL_Quit();
}
BENCHMARK(BM_BareUploadAndQuad)->ArgName("draws")->Arg(0)->Arg(1)->MinTime(2.0)->Repetitions(kSamples)
    ->UseRealTime()->Unit(benchmark::kMillisecond);

// Two seconds of the realtime loop with "portaudio" and "sdlgl": each pass reads the audio
// clock, computes the adapter (the effect draws, the texture is uploaded, one quad) and
// presents (swap and event pump).
void BM_RealtimeLoopArgb32ThroughAdapter(benchmark::State& state) {
    for (auto _ : state) {
        demo* d = get_demo();
        d->name = "backends bench";
        d->width = kWidth;
        d->height = kHeight;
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
BENCHMARK(BM_RealtimeLoopArgb32ThroughAdapter)->Iterations(1)->Repetitions(kSamples)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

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
