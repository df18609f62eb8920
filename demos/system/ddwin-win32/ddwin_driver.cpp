// The "ddwin" video driver: a zel_driver over the software-framebuffer window.
#include "demos/system/ddwin-win32/ddwin_driver.h"

#include <cstdlib>

#include "demos/system/ddwin-win32/ddraw-events.h"
#include "demos/system/ddwin-win32/ddraw-window.h"
#include "scripting/dictionary.h"

namespace {

// The cast holds because base is the first member of ddwin_driver.
ddwin_driver* as_ddwin(zel_driver* self) { return reinterpret_cast<ddwin_driver*>(self); }

// The size is stored before opening, so get_frame sizes its buffers by it even when open fails.
int ddwin_open(zel_driver* base, const char* title, int width, int height) {
    ddwin_driver* self = as_ddwin(base);
    self->width = width;
    self->height = height;
    return ddraw_window_open(title, width, height);
}

int ddwin_close(zel_driver*) {
    ddraw_window_close();
    return 1;
}

int ddwin_has_output_handle(zel_driver*) { return 0; }
int ddwin_get_output_handle(zel_driver*) { return -1; }
event_listener* ddwin_get_event_listener(zel_driver*) { return &get_ddraw_event_listener()->base; }
// The frame must hold width × height 32-bit pixels, as get_frame makes; the update's result is
// dropped, so a skipped frame goes unreported.
void ddwin_present(zel_driver*, void* frame, int) { ddraw_window_update(frame); }

atom* ddwin_get_frame_type(zel_driver*) {
    dictionary* dict = get_dictionary();
    return dict->new_atom(dict, "argb32[]");
}

// A new buffer of the opened size at every call, not cleared; the caller owns it. Null
// before a size was given.
void* ddwin_get_frame(zel_driver* base) {
    ddwin_driver* self = as_ddwin(base);
    // A size of zero or below gives null rather than an empty allocation.
    if (self->width <= 0 || self->height <= 0) return nullptr;
    // The product is taken in size_t so it cannot overflow int; 640 × 480 gives 1,228,800 bytes.
    return std::malloc(size_t(self->width) * size_t(self->height) * 4);
}

__attribute__((constructor)) void register_ddwin_driver() {
    // Runs before main, so "ddwin" can be looked up from the start; the instance lives for the
    // whole process.
    put_zel_driver("ddwin", &ddwin_driver_instantiate(nullptr)->base);
}

}  // namespace

ddwin_driver* ddwin_driver_instantiate(void* storage) {
    auto* self = static_cast<ddwin_driver*>(object_instantiate(storage, sizeof(ddwin_driver)));
    if (!self) return nullptr;
    // The base defaults are set first so the members assigned below replace them.
    zel_driver_instantiate(self);
    zel_driver* base = &self->base;
    base->open = ddwin_open;
    base->close = ddwin_close;
    base->has_output_handle = ddwin_has_output_handle;
    base->get_output_handle = ddwin_get_output_handle;
    base->get_event_listener = ddwin_get_event_listener;
    base->present = ddwin_present;
    base->get_frame_type = ddwin_get_frame_type;
    base->get_frame = ddwin_get_frame;
    return self;
}
