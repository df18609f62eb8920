// Audio effects computed in parts split at message times, and the chained audio effect.
#include "demos/system/audio_effect.h"

#include <cstdint>
#include <cstring>

#include "library/log.h"
#include "messaging/receiver.h"
#include "scripting/dictionary.h"

LOG_CATEGORY(QUIL_DEMOS_SYSTEM_AUDIO_EFFECT);

audio_area_descriptor* audio_area_descriptor_instantiate(void* storage) {
    return static_cast<audio_area_descriptor*>(
        object_instantiate(storage, sizeof(audio_area_descriptor)));
}

atom* audio_effect_frame_type() {
    static atom* type = get_dictionary()->new_atom(get_dictionary(), "audio_area");
    return type;
}

namespace {

// A stamp on the caller's stack: its storage is supplied, so retiring it frees nothing.
struct stack_stamp {
    message_stamp stamp;
    stack_stamp(receiver* target, double time) {
        stamp.header.mark = 0;  // stack garbage must not pass for an instantiated object
        message_stamp_instantiate(&stamp);
        stamp.target = target;
        stamp.time = time;
    }
    ~stack_stamp() { object_retire(&stamp); }
    stack_stamp(const stack_stamp&) = delete;
    stack_stamp& operator=(const stack_stamp&) = delete;
};

// Frames of the part that starts at t and ends just after the message due at e (the + 1),
// so that the message is evaluated before the frame that follows its time. A message that
// cannot be placed inside what remains (due within the last frame, after the area, or already
// behind t) does not cut: the rest is one part. A part is never empty, or the loop would not
// advance.
int part_length(double rate, double t, double e, int remaining) {
    double frames = rate * (e - t) * 0.001;
    if (!(frames > -1.0)) return remaining;  // behind t, or not a number
    int64_t part = static_cast<int64_t>(frames) + 1;
    if (part < 1 || part > remaining) return remaining;
    return static_cast<int>(part);
}

}  // namespace

void audio_effect_computes_in_parts(effect* base, void* target, double x) {
    auto* self = reinterpret_cast<audio_effect*>(base);
    auto* area = static_cast<audio_area*>(target);
    receiver* r = &base->base.base;
    audio_area part = *area;
    int remaining = area->count;
    double t = x;
    const double rate = self->sample_rate;
    if (remaining <= 0) return;

    if (!(rate > 0.0)) {
        // Without a rate, times cannot be mapped to frames: evaluate what is due and compute
        // the area in one part rather than loop on parts of no length.
        stack_stamp now(r, t);
        r->eval_all_pending(r, &now.stamp);
        self->compute_part(self, &part, t);
        return;
    }

    // One frame past the area's end, from the whole area's start and length.
    const double end = x + (area->count + 1.0) * 1000.0 / rate;
    while (remaining > 0) {
        {
            stack_stamp now(r, t);
            r->eval_all_pending(r, &now.stamp);
        }
        stack_stamp horizon(r, end);
        fifo_node* next = r->peek_earliest(r, &horizon.stamp);
        double e = next ? next->stamp->time : end;
        int length = e < end ? part_length(rate, t, e, remaining) : remaining;

        part.count = length;
        self->compute_part(self, &part, t);
        part.offset += length;
        remaining -= length;
        t += length * 1000.0 / rate;
        if (remaining > 0) LOG(LOG_TRACE, "cut at: %f", t);
    }
}

void audio_effect_compute_part(audio_effect* self, audio_area* part, double) {
    long long samples = static_cast<long long>(part->count) * self->channels;
    if (samples <= 0) return;
    float* first = part->buffer + static_cast<long long>(part->offset) * self->channels;
    std::memset(first, 0, static_cast<size_t>(samples) * sizeof(float));
}

void audio_effect_set_format(audio_effect* self, int sample_rate, int frames_per_buffer,
                             int channels) {
    self->sample_rate = sample_rate;
    self->frames_per_buffer = frames_per_buffer;
    self->channels = channels;
}

namespace {

int audio_effect_configure(effect*) { return 1; }
int audio_effect_close(effect*) { return 1; }
atom* audio_effect_get_frame_type(effect*) { return audio_effect_frame_type(); }
void audio_effect_set_area(effect* base, void* descriptor) {
    auto* self = reinterpret_cast<audio_effect*>(base);
    auto* format = static_cast<audio_area_descriptor*>(descriptor);
    self->set_format(self, format->sample_rate, format->frames_per_buffer, format->channels);
}

// The chained effect renders itself over the whole area (its queued messages are not evaluated
// here; those sent at once are, as they are nowhere else), then lets its child compute the same
// area, which splits at the child's messages.
void chained_compute(effect* base, void* target, double t) {
    receiver_eval_immediate(&base->base.base);
    auto* self = reinterpret_cast<chained_audio_effect*>(base);
    self->base.compute_part(&self->base, static_cast<audio_area*>(target), t);
    if (audio_effect* child = self->child) effect_get_compute(&child->base)(&child->base, target, t);
}

void chained_set_format(audio_effect* base, int sample_rate, int frames_per_buffer,
                        int channels) {
    auto* self = reinterpret_cast<chained_audio_effect*>(base);
    audio_effect_set_format(base, sample_rate, frames_per_buffer, channels);
    if (audio_effect* child = self->child)
        child->set_format(child, sample_rate, frames_per_buffer, channels);
}

void chained_set_child(chained_audio_effect* self, audio_effect* child) {
    self->child = child;
    audio_effect& own = self->base;
    if (child && own.sample_rate && own.frames_per_buffer && own.channels)
        child->set_format(child, own.sample_rate, own.frames_per_buffer, own.channels);
}

}  // namespace

bool audio_effect_fills_area(effect_compute_method compute) {
    return compute == audio_effect_computes_in_parts || compute == chained_compute;
}

audio_effect* audio_effect_instantiate(void* storage) {
    auto* self = static_cast<audio_effect*>(object_instantiate(storage, sizeof(audio_effect)));
    if (!self) return nullptr;
    effect_instantiate(self);
    // The audio thread evaluates its messages while the main thread sends them.
    receiver_hand_off(&self->base.base.base);
    audio_effect_frame_type();
    effect& base = self->base;
    base.configure = audio_effect_configure;
    base.close = audio_effect_close;
    base.compute = audio_effect_computes_in_parts;
    base.get_frame_type = audio_effect_get_frame_type;
    base.set_area = audio_effect_set_area;
    self->set_format = audio_effect_set_format;
    self->compute_part = audio_effect_compute_part;
    return self;
}

chained_audio_effect* chained_audio_effect_instantiate(void* storage) {
    auto* self = static_cast<chained_audio_effect*>(
        object_instantiate(storage, sizeof(chained_audio_effect)));
    if (!self) return nullptr;
    audio_effect_instantiate(self);
    self->base.base.compute = chained_compute;
    self->base.set_format = chained_set_format;
    self->set_child = chained_set_child;
    return self;
}
