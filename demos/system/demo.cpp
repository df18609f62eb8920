// The demo record and its process-wide instance.
#include "demos/system/demo.h"

#include "demos/system/main-win32.h"
#include "demos/system/zel.h"
#include "library/log.h"
#include "messaging/receiver.h"
#include "scripting/bytecode_stream.h"
#include "scripting/compile.h"

// The record's methods log nothing; demo_run reports a missing offline loop.
LOG_CATEGORY(QUIL_DEMOS_SYSTEM_DEMO);

// The offline loop lives in its own module (demos/system/main-offline); a program built
// without it can still run in real time.
__attribute__((weak)) int main_offline_loop(demo* self);

namespace {

// The process-wide record is never retired; records made elsewhere give back what their
// embedded parts hold.
int demo_release(void* object) {
    auto* self = static_cast<demo*>(object);
    event_clear(&self->root_binding.signature.base);
    object_retire(&self->root_binding);
    self->root_listener.children.destroy(&self->root_listener.children);
    object_retire(&self->root_listener);
    object_retire(&self->router);
    return 1;
}

}  // namespace

demo* demo_instantiate(void* storage) {
    auto* self = static_cast<demo*>(object_instantiate(storage, sizeof(demo)));
    if (!self) return nullptr;
    // Embedded objects start from zero whatever the record's storage held.
    self->router.base.base.header.mark = 0;
    wildcard_router_instantiate(&self->router);
    self->root_listener.header.mark = 0;
    event_listener_instantiate(&self->root_listener);
    self->root_binding.header.mark = 0;
    event_binding_instantiate(&self->root_binding);

    // The root binding matches everything: one item, the atom "*".
    self->root_binding.target = &self->root_listener;
    dictionary* dict = get_dictionary();
    event* pattern = &self->root_binding.signature.base;
    if (event_alloc_items(pattern, 1)) {
        pattern->items[0].value = atom_get_value(dict->new_atom(dict, "*"));
        pattern->items[0].type = dict->get_atom(dict, "atom");
    }

    self->post = demo_post;
    self->set_video_effect = demo_set_video_effect;
    self->set_audio_effect = demo_set_audio_effect;
    self->set_time = demo_set_time;
    self->present = demo_present;
    self->send = demo_send;
    self->set_video_event_source = demo_set_video_event_source;
    self->set_event_source = demo_set_event_source;
    object_set_release_hook(self, demo_release);
    return self;
}

demo* get_demo() {
    static demo* the_demo = [] {
        // The record lives as long as the process, whatever allocator the first caller has
        // pushed.
        push_allocator(malloc_allocator_get());
        demo* d = demo_instantiate(nullptr);
        pop_allocator();
        d->name = "";
        d->running = 1;
        d->width = 640;
        d->height = 480;
        d->video_hint = 2;
        d->frame_period = 20.0;
        d->audio_device = "default";
        d->sample_rate = 44100;
        d->audio_hint = 8;
        d->duration = 265071.8801466388;
        return d;
    }();
    return the_demo;
}

void demo_set_time(demo* self, double t) {
    self->time = t;
    if (self->duration >= 0 && t > self->duration) self->running = 0;
}

void demo_set_video_effect(demo* self, effect* e) { self->video_effect = e; }
void demo_set_audio_effect(demo* self, effect* e) { self->audio_effect = e; }

void demo_present(demo*, void* frame) {
    if (frame) zel_present(frame, 1);
}

int demo_send(demo* self, const char* text) {
    message_stamp* stamp = message_stamp_instantiate(nullptr);
    if (stamp) {
        stamp->target = &self->router.base.base;
        stamp->immediate = 1;
    }
    bytecode_stream* message = compile_cstring(text, nullptr);
    return self->post(self, message, stamp);
}

int demo_post(demo* self, bytecode_stream* message, message_stamp* stamp) {
    receiver* r = &self->router.base.base;
    return r->receive(r, message, stamp);
}

namespace {

// A source is fed nothing when it is null: drivers without events hand over no listener.
void feed_root(demo* self, event_listener* source) {
    if (source) source->add_child(source, &self->root_binding);
}

}  // namespace

void demo_set_video_event_source(demo* self, event_listener* source) {
    if (source == self->video_event_source) return;
    self->video_event_source = source;
    feed_root(self, source);
}

void demo_set_event_source(demo* self, event_listener* source) {
    if (source == self->event_source) return;
    self->event_source = source;
    feed_root(self, source);
}

int demo_run(demo* self) {
    if (!self->offline) return win32_main_loop(self);
    if (!main_offline_loop) {
        LOG(LOG_ERROR, "offline loop not available.");
        return 1;
    }
    return main_offline_loop(self);
}
