// A small demo made of test effects, run through the realtime loop with the real back ends.
// It reports what it sees on the standard output, one line each, for the test that runs it:
//   window: CAPTION WxH          once the window is up
//   pixels: ok | pixels: N wrong  the argb32 effect read back from the framebuffer
//   clock: T previous: P buffers: N wall: W
//                                the first frame past a second of demo time, and the frame's
//                                before it (then "ready")
//   event: WORDS                  every event the production's key binding receives
//   audio after teardown          if the audio effect ever runs once the process tears down
#include <GL/gl.h>
#include <SDL.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "demos/system/audio_effect.h"
#include "demos/system/demo.h"
#include "demos/system/event_listener.h"
#include "demos/system/video_effect.h"
#include "library/clock.h"
#include "scripting/dictionary.h"
#include "tests/demos/system/framebuffer.h"

namespace {

constexpr const char* demo_name = "backends realtime demo";

// Audio thread writes, main thread reads.
std::atomic<int> audio_buffers{0};
std::atomic<bool> torn_down{false};

void audio_part(audio_effect*, audio_area* part, double) {
    if (torn_down.load()) {
        const char line[] = "audio after teardown\n";
        [[maybe_unused]] ssize_t n = write(1, line, sizeof line - 1);
    }
    if (part->offset == 0) audio_buffers.fetch_add(1);
    for (int i = 0; i < part->count * 2; ++i) part->buffer[part->offset * 2 + i] = 0.0f;
}

// Stands for the production's static buffers: made after the stream started, torn down by
// exit before the at-exit work registered earlier. The audio effect must not run after it.
struct teardown_probe {
    ~teardown_probe() {
        torn_down.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
};

effect_compute_method adapter_compute = nullptr;
double first_frame_wall = 0;
bool clock_reported = false;
double previous_frame_time = 0;
int frames_shown = 0;

// Wraps the adapter's compute: the frame is read back after it is drawn, before the swap.
void shown_compute(effect* self, void* frame, double t) {
    adapter_compute(self, frame, t);
    ++frames_shown;
    if (frames_shown == 3) {
        const size_t wrong = pattern_mismatches(read_framebuffer(800, 600), 800, 600);
        if (wrong) std::printf("pixels: %zu wrong\n", wrong);
        else std::printf("pixels: ok\n");
    }
    if (!clock_reported && t >= 1000.0) {
        clock_reported = true;
        std::printf("clock: %.1f previous: %.1f buffers: %d wall: %.1f\n", t, previous_frame_time,
                    audio_buffers.load(), clock_get_time() - first_frame_wall);
        std::printf("ready\n");
    }
    previous_frame_time = t;
    std::fflush(stdout);
}

void draw_pattern(effect* self, void* frame, double) {
    static teardown_probe probe;
    auto* geometry = reinterpret_cast<argb32_video_effect*>(self);
    auto* pixels = static_cast<uint32_t*>(frame);
    for (int y = 0; y < geometry->height; ++y)
        for (int x = 0; x < geometry->width; ++x) pixels[size_t(y) * geometry->pitch + x] = test_pattern(x, y);
    effect* shown = get_demo()->video_effect;
    if (!adapter_compute && shown != self) {
        adapter_compute = shown->compute;
        shown->compute = shown_compute;
        first_frame_wall = clock_get_time();
        keep_gl_driver_loaded();
        char* caption = nullptr;
        SDL_WM_GetCaption(&caption, nullptr);
        SDL_Surface* screen = SDL_GetVideoSurface();
        std::printf("window: %s %dx%d\n", caption ? caption : "?", screen ? screen->w : 0,
                    screen ? screen->h : 0);
        std::fflush(stdout);
    }
}

void print_event(event_listener*, event* e) {
    dictionary* dict = get_dictionary();
    std::string text;
    for (uint32_t i = 0; i < e->count; ++i) {
        const typed_value& item = e->items[i];
        text += i ? " " : "";
        if (item.type == dict->get_atom(dict, "atom")) text += atom_get_name(reinterpret_cast<atom*>(item.value));
        else text += std::to_string(value_to_integer(item.value));
    }
    std::printf("event: %s\n", text.c_str());
    std::fflush(stdout);
}

}  // namespace

int main() {
    demo* d = get_demo();
    d->name = demo_name;
    d->width = 800;
    d->height = 600;
    d->frame_period = 20.0;
    d->sample_rate = 44100;
    d->audio_device = "default";
    d->duration = -1.0;

    audio_effect* sound = audio_effect_instantiate(nullptr);
    sound->compute_part = audio_part;
    argb32_video_effect* picture = argb32_video_effect_instantiate(nullptr);
    picture->base.compute = draw_pattern;
    d->set_audio_effect(d, &sound->base);
    d->set_video_effect(d, &picture->base);

    // The production's key binding: every key event.
    event_listener* keys = event_listener_instantiate(nullptr);
    keys->handle = print_event;
    event_binding* binding = event_binding_instantiate(nullptr);
    binding->set_signature(binding, "key ? ? *");
    binding->target = keys;
    d->root_listener.add_child(&d->root_listener, binding);

    d->running = 1;
    d->no_sound = 0;
    return demo_run(d);
}
