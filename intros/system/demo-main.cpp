// intros/system/demo-main: main's set-up, the production's two effects, the production clock
// and the key listener.
#include "intros/system/demo-main.h"

#include <atomic>

#include "demos/system/demo.h"
#include "demos/system/event.h"
#include "demos/system/event_listener.h"
#include "intro/clicks.h"
#include "intro/game.h"
#include "intro/keys.h"
#include "intro/screens.h"
#include "library/clock.h"
#include "library/log.h"
#include "library/random.h"
#include "scripting/dictionary.h"

LOG_CATEGORY(QUIL_INTROS_SYSTEM);

namespace {

// Written by set_format (main thread while configuring, the audio thread when the driver meets
// a larger buffer), read by both threads to turn sample counts into ms.
std::atomic<double> sample_rate{44100.0};
// Written by the audio thread at every part, read by the frame through intro_clock.
std::atomic<double> part_time{0.0};
// Written by set_format, read by the click synthesis on the audio thread.
std::atomic<int> frames_per_buffer{0};
// Main thread only: configure runs there.
bool started = false;

static_assert(std::atomic<double>::is_always_lock_free, "the clock is read without a lock");

int configure_once(int ready) {
    if (!ready) return 0;
    if (started) return 1;
    // A failed start leaves the flag clear, so the next configure tries again.
    if (!intro_start()) return 0;
    started = true;
    return 1;
}

atom* find_atom(const char* name) {
    dictionary* d = get_dictionary();
    return d->get_atom(d, name);
}

// The pattern's wildcards are interned by the signature layer; new_atom gives the existing atom
// (and keeps the binding whole should they not be yet).
void set_atom_item(event* e, unsigned index, const char* name) {
    if (index >= e->count) return;
    dictionary* d = get_dictionary();
    e->items[index].value = atom_get_value(d->new_atom(d, name));
    e->items[index].type = d->new_atom(d, "atom");
}

// A text without arguments, under this module's category, with the given function name.
void log_text(int priority, const char* function, int line, const char* text) {
    if (!log_enabled(quil_log_module, priority)) return;
    log_event e = {quil_log_module, priority, __FILE__, function, line, "%s", nullptr};
    log_logEvent(quil_log_module, &e, text);
}

}  // namespace

int intro_main() {
    log_setControlString("QUIL_INTROS_SYSTEM.thresh=2");
    demo* d = get_demo();
    d->name = "intro";
    d->width = 800;
    d->height = 600;
    d->video_hint = 3;
    d->frame_period = 20.0;
    d->sample_rate = 44100;
    d->audio_device = "default";
    d->audio_hint = 2;

    // The audio effect first: it is instance "0" of "effect", the video effect "1".
    d->set_audio_effect(d, &intro_audio_effect_instantiate(nullptr)->base.base);
    d->set_video_effect(d, &intro_video_effect_instantiate(nullptr)->base.base);
    d->root_listener.add_child(&d->root_listener, intro_make_key_binding());

    d->running = 1;
    d->no_sound = 0;
    d->reserved_flag_1 = 0;
    d->reserved_flag_2 = 0;
    d->duration = -1.0;
    return demo_run(d);
}

event_binding* intro_make_key_binding() {
    get_dictionary();
    event_binding* binding = event_binding_instantiate(nullptr);
    event* pattern = key_event_instantiate(&binding->signature.base);
    set_atom_item(pattern, 1, "?");
    set_atom_item(pattern, 2, "?");
    set_atom_item(pattern, 3, "*");
    event_listener* target = event_listener_instantiate(nullptr);
    target->handle = intro_key_handle;
    binding->target = target;
    return binding;
}

intro_video_effect* intro_video_effect_instantiate(void* storage) {
    auto* self = static_cast<intro_video_effect*>(
        object_instantiate(storage, sizeof(intro_video_effect)));
    if (!self) return nullptr;
    opengl_frame_effect_instantiate(self);
    effect& base = self->base.base;
    self->saved_configure = base.configure;
    base.configure = intro_video_configure;
    self->saved_close = base.close;
    base.close = intro_video_close;
    base.compute = intro_video_compute;
    self->saved_set_area = base.set_area;
    base.set_area = intro_video_set_area;
    return self;
}

intro_audio_effect* intro_audio_effect_instantiate(void* storage) {
    auto* self = static_cast<intro_audio_effect*>(
        object_instantiate(storage, sizeof(intro_audio_effect)));
    if (!self) return nullptr;
    audio_effect_instantiate(self);
    self->saved_configure = self->base.base.configure;
    self->base.base.configure = intro_audio_configure;
    self->saved_set_format = self->base.set_format;
    self->base.set_format = intro_audio_set_format;
    self->base.compute_part = intro_audio_compute_part;
    return self;
}

int intro_video_configure(effect* self) {
    auto* v = reinterpret_cast<intro_video_effect*>(self);
    return configure_once(v->saved_configure(self));
}

int intro_audio_configure(effect* self) {
    auto* a = reinterpret_cast<intro_audio_effect*>(self);
    return configure_once(a->saved_configure(self));
}

void intro_video_set_area(effect* self, void* descriptor) {
    reinterpret_cast<intro_video_effect*>(self)->saved_set_area(self, descriptor);
    // The click noise is seeded here, on the main thread, before the audio clock starts.
    intro_clicks_seed(random_next());
    intro_create_game();
}

void intro_video_compute(effect*, void*, double) { intro_frame(); }

int intro_video_close(effect* self) {
    intro_destroy_game();
    if (!intro_stop()) return 0;
    return reinterpret_cast<intro_video_effect*>(self)->saved_close(self) ? 1 : 0;
}

void intro_audio_set_format(audio_effect* self, int rate, int frames, int channels) {
    reinterpret_cast<intro_audio_effect*>(self)->saved_set_format(self, rate, frames, channels);
    sample_rate.store(double(rate));
    intro_set_frames(frames);
    intro_format_set();
}

void intro_audio_compute_part(audio_effect* self, audio_area* area, double time_ms) {
    intro_render_clicks(area->buffer + area->offset * self->channels, unsigned(area->count));
    part_time.store(time_ms, std::memory_order_release);
}

double intro_clock() {
    if (get_demo()->no_sound) return clock_get_time();
    return part_time.load(std::memory_order_acquire);
}

double intro_samples_to_ms(int n) { return n * 1000.0 / sample_rate.load(std::memory_order_relaxed); }

int intro_frames_per_buffer() { return frames_per_buffer.load(std::memory_order_relaxed); }

void intro_set_frames(int frames) {
    frames_per_buffer.store(frames, std::memory_order_relaxed);
    if (intro_game) intro_game->audio_frames.store(frames, std::memory_order_relaxed);
}

void intro_format_set() {}

double intro_sample_rate() { return sample_rate.load(); }
double intro_part_time() { return part_time.load(); }
bool intro_started() { return started; }

void intro_reset_production_values() {
    sample_rate.store(44100.0);
    part_time.store(0.0);
    frames_per_buffer.store(0);
    started = false;
}

void intro_key_handle(event_listener*, event* e) {
    if (!e || e->count < 3) return;
    atom* atom_type = find_atom("atom");
    atom* down = find_atom("down");
    const bool pressed = e->items[1].type && e->items[1].type == atom_type && down &&
                         e->items[1].value == atom_get_value(down);
    static const char* const names[] = {"left",         "right",    "up",    "down",
                                        "left-control", "left-alt", "escape"};
    for (int index = 0; index < 7; ++index) {
        atom* a = find_atom(names[index]);
        // A name never interned matches nothing.
        if (a && e->items[2].value == atom_get_value(a)) {
            intro_key(index, pressed);
            return;
        }
    }
}

void info(const char* text) { log_text(LOG_INFO, "void info(const char*)", __LINE__, text); }
void error(const char* text) { log_text(LOG_ERROR, "void error(const char*)", __LINE__, text); }
void error(const char* text, bool) {
    log_text(LOG_ERROR, "void error(const char*, bool)", __LINE__, text);
}

void intro_quit() { get_demo()->running = 0; }

void* intro_window_dc() { return nullptr; }
