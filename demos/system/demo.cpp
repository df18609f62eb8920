// The demo record and its process-wide instance.
#include "demos/system/demo.h"

#include "library/log.h"
#include "messaging/receiver.h"
#include "scripting/bytecode_stream.h"
#include "scripting/compile.h"

// The record logs nothing; the category serves the inline memory helpers it includes.
LOG_CATEGORY(QUIL_DEMOS_SYSTEM_DEMO);

namespace {

// The process-wide record is never retired; records made elsewhere give back what their
// embedded parts hold.
int demo_release(void* object) {
    auto* self = static_cast<demo*>(object);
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
    self->post = demo_post;
    self->set_video_effect = demo_set_video_effect;
    self->set_audio_effect = demo_set_audio_effect;
    self->set_time = demo_set_time;
    self->send = demo_send;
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
