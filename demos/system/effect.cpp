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
void core_effect_compute(effect*, void*, double) {}
double core_effect_get_duration(effect*) { return 0.0; }
atom* core_effect_get_frame_type(effect*) { return nullptr; }
void core_effect_set_area(effect*, void*) {}

namespace {

int load_mode(effect* self) { return __atomic_load_n(&self->mode, __ATOMIC_SEQ_CST); }

// Installs the compute that goes with the current mode. Two threads may switch at once: each
// stores, then looks at the mode again and stores anew if it changed meanwhile, so the last
// store always matches the last mode, and the two never disagree once the switching is over.
void publish_compute(effect* self) {
    for (;;) {
        const int mode = load_mode(self);
        effect_compute_method wanted =
            mode == EFFECT_MODE_OFF ? core_effect_compute
                                    : __atomic_load_n(&self->saved_compute, __ATOMIC_SEQ_CST);
        // ON without a saved compute: the effect was never OFF and keeps its own.
        if (wanted) __atomic_store_n(&self->compute, wanted, __ATOMIC_SEQ_CST);
        if (load_mode(self) == mode) return;
    }
}

}  // namespace

void core_effect_set_mode(effect* self, int mode) {
    if (mode == EFFECT_MODE_ON) {
        int was = EFFECT_MODE_OFF;
        if (__atomic_compare_exchange_n(&self->mode, &was, EFFECT_MODE_ON, false,
                                        __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
            publish_compute(self);
        LOG(LOG_TRACE, "'%s' setting mode: ON", atom_get_name(self->effect_class->name));
    } else if (mode == EFFECT_MODE_OFF) {
        // Read before the switch: while the effect is ON its compute is its own, except for a
        // moment when a concurrent switch is being undone (then it is the empty one, and the
        // compute kept by an earlier OFF stays).
        effect_compute_method own = __atomic_load_n(&self->compute, __ATOMIC_SEQ_CST);
        int was = EFFECT_MODE_ON;
        // Only the first OFF keeps the compute: a second one would keep the empty compute.
        if (__atomic_compare_exchange_n(&self->mode, &was, EFFECT_MODE_OFF, false,
                                        __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
            if (own != core_effect_compute ||
                !__atomic_load_n(&self->saved_compute, __ATOMIC_SEQ_CST))
                __atomic_store_n(&self->saved_compute, own, __ATOMIC_SEQ_CST);
        }
        publish_compute(self);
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
