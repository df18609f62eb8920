// The video driver record, its default operations, the registry and the "null" driver.
#include "demos/system/zel_driver.h"

#include "demos/system/demo.h"
#include "demos/system/effect.h"
#include "demos/system/video_effect.h"
#include "library/log.h"
#include "library/ordered_map.h"
#include "scripting/dictionary.h"

LOG_CATEGORY(QUIL_DEMOS_SYSTEM_ZEL_DRIVER);

int zel_driver_open(zel_driver*, const char*, int, int) { return 0; }
int zel_driver_close(zel_driver*) { return 1; }
int zel_driver_has_output_handle(zel_driver*) { return 0; }
int zel_driver_get_output_handle(zel_driver*) { return -1; }
event_listener* zel_driver_get_event_listener(zel_driver*) { return nullptr; }
void zel_driver_present(zel_driver*, void*, int) {}
atom* zel_driver_get_frame_type(zel_driver*) { return argb32_video_effect_frame_type(); }
void* zel_driver_get_frame(zel_driver*) { return nullptr; }

int video_effect_zel_driver_configure_demo(zel_driver* self, demo* d) {
    d->set_video_event_source(d, self->get_event_listener(self));
    effect* video = d->video_effect;
    if (video) {
        // Interned rather than looked up, so that an effect without a type (null) never
        // passes for one of "argb32[]" before that atom exists.
        atom* type = video->get_frame_type(video);
        if (type != argb32_video_effect_frame_type()) {
            LOG(LOG_ERROR, "video effect has invalid frame type: %s. (expected %s)",
                atom_get_name(type), "argb32[]");
        } else if (video->configure(video)) {
            frame_area_descriptor area;
            area.header.mark = 0;  // fresh stack storage: let instantiate clear it
            frame_area_descriptor_instantiate(&area);
            area.width = d->width;
            area.height = d->height;
            area.pitch = d->width;
            video->set_area(video, &area);
            object_retire(&area);
            return 1;
        }
    }
    LOG(LOG_ERROR, "couldn't create video effect.");
    return 0;
}

zel_driver* zel_driver_instantiate(void* storage) {
    auto* self = static_cast<zel_driver*>(object_instantiate(storage, sizeof(zel_driver)));
    if (!self) return nullptr;
    self->open = zel_driver_open;
    self->close = zel_driver_close;
    self->start = nullptr;
    self->stop = nullptr;
    self->has_output_handle = zel_driver_has_output_handle;
    self->get_output_handle = zel_driver_get_output_handle;
    self->get_event_listener = zel_driver_get_event_listener;
    self->present = zel_driver_present;
    self->get_frame_type = zel_driver_get_frame_type;
    self->get_frame = zel_driver_get_frame;
    self->configure_demo = video_effect_zel_driver_configure_demo;
    self->reserved = nullptr;
    return self;
}

zel_driver* null_zel_driver_instantiate() { return zel_driver_instantiate(nullptr); }

namespace {

// The start-up default is kept for the whole process, like every registered driver.
zel_driver* startup_driver = nullptr;
zel_driver* current_driver = nullptr;

// A fresh default driver is current from start-up, so that every front function has a target
// before the first zel_open.
__attribute__((constructor)) void zel_module_init() {
    if (!startup_driver) startup_driver = null_zel_driver_instantiate();
    if (!current_driver) current_driver = startup_driver;
}

}  // namespace

zel_driver* zel_current_driver() {
    if (!current_driver) zel_module_init();  // only if asked before the start-up constructors ran
    return current_driver;
}

void put_zel_driver(const char* name, zel_driver* driver) {
    dictionary* dict = get_dictionary();
    atom* key = dict->new_atom(dict, name);
    ordered_map* registry = get_zel_driver_registry();
    if (registry->get(registry, atom_get_value(key)).found) {
        LOG(LOG_WARNING, "Redefining zel driver '%s'\n", name);
    }
    registry->set(registry, atom_get_value(key), driver);
}

int zel_open(const char* name, const char* title, int width, int height) {
    dictionary* dict = get_dictionary();
    atom* key = name ? dict->get_atom(dict, name) : nullptr;
    ordered_map* registry = get_zel_driver_registry();
    ordered_map_result found = key ? registry->get(registry, atom_get_value(key))
                                   : ordered_map_result{0, nullptr};
    if (!found.found || !found.value) {
        LOG(LOG_ERROR, "couldn't find driver %s", name ? name : "(null)");
        return 0;
    }
    current_driver = static_cast<zel_driver*>(found.value);
    return current_driver->open(current_driver, title, width, height);
}

ordered_map* get_zel_driver_registry() {
    static ordered_map* registry = ordered_map_instantiate(nullptr);
    return registry;
}

namespace {

// "null" is always there to be opened, e.g. by a loop that runs without a picture.
__attribute__((constructor)) void register_null_zel_driver() {
    put_zel_driver("null", null_zel_driver_instantiate());
}

}  // namespace
