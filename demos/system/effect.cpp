// The effect base: default methods, the messaging class "effect" and the ON/OFF switch.
#include "demos/system/effect.h"

#include "library/log.h"
#include "messaging/class.h"
#include "messaging/receiver.h"
#include "scripting/bytecode_stream.h"
#include "scripting/compile.h"
#include "scripting/dictionary.h"

LOG_CATEGORY(QUIL_DEMOS_SYSTEM_EFFECT);

int core_effect_configure(effect*) { return 1; }
int core_effect_close(effect*) { return 1; }
// Switched off, an effect evaluates none of its queued messages; but one whose messages all
// wait for its computing thread (an audio effect: receiver_hand_off) takes those sent at once
// here, or nothing could switch it on again.
void core_effect_compute(effect* self, void*, double) { receiver_eval_immediate(&self->base.base); }
double core_effect_get_duration(effect*) { return 0.0; }
atom* core_effect_get_frame_type(effect*) { return nullptr; }
void core_effect_set_area(effect*, void*) {}

namespace {

// With release, for a thread that reads them without switching (effect_get_compute).
void publish(effect* self, effect_compute_method compute, int mode) {
    __atomic_store_n(&self->compute, compute, __ATOMIC_RELEASE);
    __atomic_store_n(&self->mode, mode, __ATOMIC_RELEASE);
}

}  // namespace

// One thread switches (effect.h), so the switch is the plain sequence: no other can come
// between reading the mode and keeping the compute.
void core_effect_set_mode(effect* self, int mode) {
    if (mode == EFFECT_MODE_ON) {
        effect_compute_method own = self->compute;
        if (self->mode != EFFECT_MODE_ON && self->saved_compute) own = self->saved_compute;
        publish(self, own, EFFECT_MODE_ON);
        LOG(LOG_TRACE, "'%s' setting mode: ON", atom_get_name(self->effect_class->name));
    } else if (mode == EFFECT_MODE_OFF) {
        if (self->mode == EFFECT_MODE_ON) self->saved_compute = self->compute;
        publish(self, core_effect_compute, EFFECT_MODE_OFF);
        LOG(LOG_TRACE, "'%s' setting mode: OFF", atom_get_name(self->effect_class->name));
    }
}

int core_effect_post(effect* self, bytecode_stream* message, message_stamp* stamp) {
    receiver* r = &self->base.base;
    return r->receive(r, message, stamp);
}

int core_effect_send(effect* self, const char* text) {
    message_stamp* stamp = message_stamp_instantiate(nullptr);
    stamp->target = &self->base.base;
    stamp->immediate = 1;
    bytecode_stream* message = compile_cstring(text, nullptr);
    return self->post(self, message, stamp);
}

namespace {

// The "set-mode" handler as the dispatcher calls it: (target, mode, stamp).
void set_mode_handler(effect* self, int mode, message_stamp*) { core_effect_set_mode(self, mode); }

}  // namespace

effect* effect_instantiate(void* storage) {
    dictionary* dict = get_dictionary();
    auto* self = static_cast<effect*>(object_instantiate(storage, sizeof(effect)));
    if (!self) return nullptr;
    router_instantiate(self);
    self->effect_class = class_get("effect");

    self->configure = core_effect_configure;
    self->close = core_effect_close;
    self->compute = core_effect_compute;
    self->set_area = core_effect_set_area;
    self->get_duration = core_effect_get_duration;
    self->set_mode = core_effect_set_mode;
    self->get_frame_type = core_effect_get_frame_type;

    bytecode_stream* description = compile_cstring("integer", nullptr);
    receiver* r = &self->base.base;
    r->define(r, dict->new_atom(dict, "set-mode"), description,
              reinterpret_cast<void (*)()>(set_mode_handler));
    object_retire(description);  // the dispatcher keeps only the argument types

    self->instance_name = class_attach_instance(self->effect_class, &self->base.base);
    self->mode = EFFECT_MODE_ON;
    self->send = core_effect_send;
    self->post = core_effect_post;
    return self;
}

void effect_set_class(const char* class_name, effect* self) {
    messaging_class* c = class_get(class_name);
    if (!c || !self) return;
    self->effect_class = c;
    self->instance_name = class_attach_instance(c, &self->base.base);
}
