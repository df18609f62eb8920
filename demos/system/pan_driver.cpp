// The audio driver record, the registry and the current driver, the default configure_demo and
// the "null" driver.
#include "demos/system/pan_driver.h"

#include <atomic>

#include "demos/system/audio_effect.h"
#include "demos/system/demo.h"
#include "demos/system/pan.h"
#include "library/clock.h"
#include "library/log.h"
#include "library/ordered_map.h"
#include "scripting/dictionary.h"

LOG_CATEGORY_UNDER(PAN_DRIVER, QUIL_DEMOS_SYSTEM);

pan_driver* pan_driver_instantiate(void* storage) {
    auto* self = static_cast<pan_driver*>(object_instantiate(storage, sizeof(pan_driver)));
    if (!self) return nullptr;
    self->configure_demo = pan_driver_configure_demo;
    return self;
}

int pan_driver_configure_demo(pan_driver* self, demo* d) {
    effect* audio = d->audio_effect;
    if (!audio) return 0;
    // Interned rather than looked up, so that an effect without a type (null) never passes for
    // one of "audio_area" before that atom exists.
    atom* type = audio->get_frame_type(audio);
    if (type != audio_effect_frame_type()) {
        LOG(LOG_ERROR, "Invalid frame type for audio effect. (%s) Expected %s.",
            atom_get_name(type), "audio_area");
        return 0;
    }
    if (!audio->configure(audio)) {
        LOG(LOG_ERROR, "couldn't create audio effect.");
        return 0;
    }
    d->sample_rate = self->get_sample_rate(self);
    d->frames_per_buffer = self->get_frames_per_buffer(self);
    audio_area_descriptor format;
    format.header.mark = 0;  // fresh stack storage: let instantiate clear it
    audio_area_descriptor_instantiate(&format);
    format.sample_rate = d->sample_rate;
    format.frames_per_buffer = d->frames_per_buffer;
    format.channels = 2;
    audio->set_area(audio, &format);
    object_retire(&format);
    return 1;
}

namespace {

null_pan_driver* as_null(pan_driver* self) { return reinterpret_cast<null_pan_driver*>(self); }

int null_open(pan_driver* self, const char*, int sample_rate) {
    as_null(self)->sample_rate = sample_rate;
    return 1;
}
int null_close(pan_driver*) { return 1; }
void null_start(pan_driver* self) {
    as_null(self)->start_time = clock_get_time();
    as_null(self)->running = 1;
}
void null_stop(pan_driver* self) {
    as_null(self)->stop_time = clock_get_time();
    as_null(self)->running = 0;
}
int null_get_frames_per_buffer(pan_driver*) { return 32; }
int null_get_sample_rate(pan_driver* self) { return as_null(self)->sample_rate; }
int null_has_output_handle(pan_driver*) { return 0; }
intptr_t null_get_output_handle(pan_driver*) { return 0; }
int null_is_offline(pan_driver*) { return 0; }
void null_write(pan_driver*, float*) {}
double null_get_time(pan_driver* self) {
    null_pan_driver* n = as_null(self);
    return (n->running ? clock_get_time() : n->stop_time) - n->start_time;
}

// "null" is always there to be opened, e.g. by a realtime run without sound.
__attribute__((constructor)) void register_null_pan_driver() {
    put_pan_driver("null", null_pan_driver_instantiate());
}

}  // namespace

pan_driver* null_pan_driver_instantiate() {
    auto* self = static_cast<pan_driver*>(object_instantiate(nullptr, sizeof(null_pan_driver)));
    if (!self) return nullptr;
    pan_driver_instantiate(self);
    self->open = null_open;
    self->close = null_close;
    self->start = null_start;
    self->stop = null_stop;
    self->get_frames_per_buffer = null_get_frames_per_buffer;
    self->get_sample_rate = null_get_sample_rate;
    self->has_output_handle = null_has_output_handle;
    self->get_output_handle = null_get_output_handle;
    self->is_offline = null_is_offline;
    self->write = null_write;
    self->get_time = null_get_time;
    self->configure_demo = pan_driver_configure_demo;
    return self;
}

namespace {

// Written by pan_open on the main thread (before any stream exists); read by both the main
// thread and the audio thread (the realtime driver's callback asks for the sample rate).
std::atomic<pan_driver*> current_driver{nullptr};
// The start-up driver is kept for the whole process, like every registered driver.
pan_driver* startup_driver = nullptr;

// A fresh null driver is current from start-up, so that every front function has a target
// before the first pan_open.
__attribute__((constructor)) void pan_module_init() {
    if (!startup_driver) startup_driver = null_pan_driver_instantiate();
    if (!current_driver.load()) current_driver.store(startup_driver);
}

}  // namespace

pan_driver* pan_current_driver() {
    pan_driver* d = current_driver.load(std::memory_order_acquire);
    if (d) return d;
    pan_module_init();  // only if asked before the start-up constructors ran
    return current_driver.load(std::memory_order_acquire);
}

ordered_map* get_pan_driver_registry() {
    static ordered_map* registry = ordered_map_instantiate(nullptr);
    return registry;
}

void put_pan_driver(const char* name, pan_driver* driver) {
    dictionary* dict = get_dictionary();
    atom* key = dict->new_atom(dict, name);
    ordered_map* registry = get_pan_driver_registry();
    if (registry->get(registry, atom_get_value(key)).found) {
        LOG(LOG_WARNING, "Redefining pan driver '%s'\n", name);
    }
    registry->set(registry, atom_get_value(key), driver);
}

int pan_open(const char* name, const char* device, int sample_rate) {
    dictionary* dict = get_dictionary();
    atom* key = name ? dict->get_atom(dict, name) : nullptr;
    ordered_map* registry = get_pan_driver_registry();
    ordered_map_result found = key ? registry->get(registry, atom_get_value(key))
                                   : ordered_map_result{0, nullptr};
    if (!found.found || !found.value) {
        LOG(LOG_WARNING, "driver '%s' not found.", name ? name : "(null)");
        return 0;
    }
    auto* driver = static_cast<pan_driver*>(found.value);
    current_driver.store(driver, std::memory_order_release);
    return driver->open(driver, device, sample_rate);
}
