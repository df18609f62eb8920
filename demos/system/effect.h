// The effect: the unit of computation that the loops drive. A video effect fills or draws one
// frame per compute, an audio effect fills one buffer of samples.
//
// Every effect is also a router and an instance of the messaging class "effect": it is reached
// from the demo's router by class name and instance number, and it understands the selector
// "set-mode" with one integer (0 = ON, 1 = OFF). OFF replaces compute by the empty one and keeps
// the previous compute in saved_compute until the effect is switched ON again.
//
// Subclasses append their members after these, call the base instantiate, then install their
// methods; an override that needs the base behaviour keeps the base method in a member of its
// own. The typed subclasses: argb32_video_effect and chained_video_effect
// (demos/system/video_effect), audio_effect and chained_audio_effect (demos/system/audio_effect),
// and the OpenGL ones.
#pragma once

#include <cstddef>

#include "messaging/router.h"

struct atom;
struct bytecode_stream;
struct message_stamp;
struct messaging_class;

enum { EFFECT_MODE_ON = 0, EFFECT_MODE_OFF = 1 };

struct effect;
using effect_compute_method = void (*)(effect* self, void* target, double time_ms);

struct effect {
    router base;
    messaging_class* effect_class;  // "effect" at creation
    atom* instance_name;            // "0", "1", ... in creation order
    int mode;                       // EFFECT_MODE_ON or EFFECT_MODE_OFF
    int (*configure)(effect* self);  // nonzero = ready
    int (*close)(effect* self);      // nonzero = done
    effect_compute_method compute;
    void (*set_mode)(effect* self, int mode);
    // compiles the text and delivers it to this effect at once
    int (*send)(effect* self, const char* text);
    int (*post)(effect* self, bytecode_stream* message, message_stamp* stamp);
    double (*get_duration)(effect* self);
    atom* (*get_frame_type)(effect* self);  // null for the base
    // a frame_area_descriptor, an audio_area_descriptor, a frame converter area, or null
    void (*set_area)(effect* self, void* descriptor);
    effect_compute_method saved_compute;  // the compute kept while OFF
};

// compute, mode and saved_compute are switched by one thread: the one that evaluates the
// effect's messages. For an audio effect, whose receiver is in hand-off mode
// (messaging/receiver.h), that is the computing thread for every message, those sent at once
// from another thread included: they reach it at its next compute, even while it is OFF
// (core_effect_compute takes them). set_mode itself switches on the thread that calls it, so
// for such an effect only its computing thread calls it once the threads share the effect;
// others send "set-mode". compute and mode are published with release, so that another thread
// may read compute with this.
inline effect_compute_method effect_get_compute(effect* self) {
    return __atomic_load_n(&self->compute, __ATOMIC_ACQUIRE);
}

static_assert(offsetof(effect, base) == 0, "an effect is a router first");

// On the given storage, or on memory from the current allocator when null.
effect* effect_instantiate(void* storage);

// Attaches the effect to the messaging class of that name (made on first use) under the class's
// next instance number. It stays routed under its previous class too.
void effect_set_class(const char* class_name, effect* self);

// The base methods.
int core_effect_configure(effect* self);
int core_effect_close(effect* self);
void core_effect_compute(effect* self, void* target, double time_ms);
void core_effect_set_mode(effect* self, int mode);
int core_effect_send(effect* self, const char* text);
int core_effect_post(effect* self, bytecode_stream* message, message_stamp* stamp);
double core_effect_get_duration(effect* self);
atom* core_effect_get_frame_type(effect* self);
void core_effect_set_area(effect* self, void* descriptor);
