// The demo record: the one object through which a production, the two main loops, the
// drivers and the messaging layer meet.
//
// It holds the run's configuration (name, frame size, frame period, audio device and rate,
// duration, flags), its run state, the current effects, the event sources, and the wildcard
// router that is the root of message addressing: every messaging class hangs its instances
// there under the class name. There is one record per process, reached through get_demo.
// Everything here runs on the main thread.
#pragma once

#include "demos/system/event_listener.h"
#include "library/memory.h"
#include "messaging/router.h"

struct bytecode_stream;
struct effect;
struct message_stamp;

struct demo {
    object_header header;
    const char* name;  // not owned: the window title, the base of output file names
    double time;       // ms, written by set_time
    double duration;   // ms; negative = unlimited
    int running;       // nonzero while the loops go on; only ever cleared
    void (*set_time)(demo* self, double t);
    int width;
    int height;
    int video_hint;       // written, never read
    double frame_period;  // ms
    void (*present)(demo* self, void* frame);
    const char* audio_device;  // not owned; handed to pan_open
    int sample_rate;           // Hz
    int frames_per_buffer;
    int audio_hint;  // written, never read
    int no_sound;
    int reserved_flag_1;
    int reserved_flag_2;
    int offline;  // nonzero: demo_run takes the offline loop
    void (*set_video_effect)(demo* self, effect* e);
    void (*set_audio_effect)(demo* self, effect* e);
    effect* video_effect;  // not owned
    effect* audio_effect;  // not owned
    void (*set_video_event_source)(demo* self, event_listener* source);
    void (*set_event_source)(demo* self, event_listener* source);
    event_listener* video_event_source;
    event_listener* event_source;
    // Receives every event of every source: each source gets root_binding ("*", target
    // root_listener) as a child. Productions add their bindings to root_listener.
    event_listener root_listener;
    event_binding root_binding;
    wildcard_router router;  // the root of message addressing
    // Compiles the text and delivers it at once, through the router.
    int (*send)(demo* self, const char* text);
    int (*post)(demo* self, bytecode_stream* message, message_stamp* stamp);
};

// The process-wide record, made with the defaults on the first call.
demo* get_demo();
// The record on the given storage (or fresh memory), configuration left zero.
demo* demo_instantiate(void* storage);

void demo_set_time(demo* self, double t);
void demo_set_video_effect(demo* self, effect* e);
void demo_set_audio_effect(demo* self, effect* e);
// A null frame does nothing; otherwise the current video driver presents it (flag 1).
void demo_present(demo* self, void* frame);
int demo_send(demo* self, const char* text);
int demo_post(demo* self, bytecode_stream* message, message_stamp* stamp);
// A new source feeds root_listener through root_binding; the same source again changes
// nothing; a null source is stored and fed nothing. A previous source keeps its binding.
void demo_set_video_event_source(demo* self, event_listener* source);
void demo_set_event_source(demo* self, event_listener* source);

// Runs the demo: the offline loop when `offline` is set, else the realtime loop; returns the
// loop's result (the process exit status).
int demo_run(demo* self);
