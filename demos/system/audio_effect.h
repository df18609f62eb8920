// The audio effect: fills audio buffers, cutting each buffer at the times of the messages
// pending in its own queues so that a timed message takes effect within one sample frame of its
// time, whatever the buffer size.
//
// Drivers call compute with an audio_area and the time of its first frame (the realtime driver
// on the audio thread, the offline loop on the main thread). compute evaluates the due
// messages, then calls compute_part for each piece between message times. Subclasses override
// compute_part and, when they need the format, set_format. This path allocates nothing on the
// heap, takes no lock and waits for nothing.
//
// Its receiver is in hand-off mode (messaging/receiver.h): messages posted from another thread
// reach its fifos when compute next runs, and what compute evaluates is retired by the senders.
// Messages sent at once are evaluated there too, by the next compute (even while the effect is
// OFF) and before the queued ones due then: a "set-mode" sent at once takes effect from the
// buffer after the one that evaluates it. A compute of a subclass's own evaluates them with
// receiver_eval_immediate.
#pragma once

#include "demos/system/effect.h"

// What compute and compute_part fill: channels interleaved, `count` frames from frame `offset`.
struct audio_area {
    float* buffer;
    int offset;
    int count;
};

// What set_area of an audio effect receives.
struct audio_area_descriptor {
    object_header header;
    int sample_rate;  // Hz
    int frames_per_buffer;
    int channels;
};

audio_area_descriptor* audio_area_descriptor_instantiate(void* storage);

struct audio_effect {
    effect base;
    void (*set_format)(audio_effect* self, int sample_rate, int frames_per_buffer, int channels);
    // fills one part; time_ms is the part's first frame
    void (*compute_part)(audio_effect* self, audio_area* part, double time_ms);
    int sample_rate;  // Hz
    int frames_per_buffer;
    int channels;  // samples per frame
};

// Renders itself over the whole area, then its child (if any) into the same area.
struct chained_audio_effect {
    audio_effect base;
    void (*set_child)(chained_audio_effect* self, audio_effect* child);
    audio_effect* child;  // not owned
};

audio_effect* audio_effect_instantiate(void* storage);
chained_audio_effect* chained_audio_effect_instantiate(void* storage);

// The audio effect's compute: area is an audio_area*, time_ms the time of its first frame.
void audio_effect_computes_in_parts(effect* self, void* area, double time_ms);
// The default compute_part: zeroes the part's samples.
void audio_effect_compute_part(audio_effect* self, audio_area* part, double time_ms);
void audio_effect_set_format(audio_effect* self, int sample_rate, int frames_per_buffer,
                             int channels);

// Whether this compute writes every frame of the area it is given (through compute_part, which
// fills its part): the computes of audio_effect and chained_audio_effect. A driver needs to
// clear a buffer only for any other compute.
bool audio_effect_fills_area(effect_compute_method compute);

// The frame type "audio_area".
atom* audio_effect_frame_type();
