// intros/system/demo-main: the seam between the framework and the production. intro_main sets up
// the one demo record (800 x 600 window "intro", sound at 44100 Hz), makes the production's audio
// and video effects, binds the production's key listener under the demo's root listener and
// runs the realtime loop. The video effect builds the game record when it gets its area, draws
// one screen per compute and destroys the record when closed; the audio effect renders the
// clicks part by part and publishes the start time of the last part as the production clock.
//
// Everything runs on the main thread except the audio effect's compute_part and set_format,
// which the audio driver may call on its own thread.
#pragma once

#include "demos/system/audio_effect.h"
#include "demos/system/opengl_adapter.h"

struct event;
struct event_listener;

struct intro_video_effect {
    opengl_frame_effect base;
    int (*saved_configure)(effect* self);
    int (*saved_close)(effect* self);
    void (*saved_set_area)(effect* self, void* descriptor);
};

struct intro_audio_effect {
    audio_effect base;
    int (*saved_configure)(effect* self);
    void (*saved_set_format)(audio_effect* self, int sample_rate, int frames_per_buffer,
                             int channels);
};

// The whole program: configures and runs the demo; the result of demo_run is the exit status.
int intro_main();

intro_video_effect* intro_video_effect_instantiate(void* storage);
intro_audio_effect* intro_audio_effect_instantiate(void* storage);

int intro_video_configure(effect* self);
int intro_audio_configure(effect* self);
void intro_video_set_area(effect* self, void* descriptor);
void intro_video_compute(effect* self, void* target, double time_ms);
int intro_video_close(effect* self);
void intro_audio_set_format(audio_effect* self, int sample_rate, int frames_per_buffer,
                            int channels);
void intro_audio_compute_part(audio_effect* self, audio_area* area, double time_ms);

// The production clock (ms): the high-resolution clock in no-sound mode, else the start time of
// the last audio part computed.
double intro_clock();
// n sample frames in ms at the current sample rate. Safe on either thread.
double intro_samples_to_ms(int n);
// Frames per audio buffer as last given to set_format (also copied into the game record).
int intro_frames_per_buffer();
void intro_set_frames(int frames);
void intro_format_set();

// The production-wide values shared with the audio thread, each one atomic (the click synthesis
// reads the rate; tests read them all).
double intro_sample_rate();
double intro_part_time();
// The start hook has run (once per process).
bool intro_started();
// Back to the values a process starts with (tests only).
void intro_reset_production_values();

// The key listener's handle: key events for the seven game keys reach intro_key.
void intro_key_handle(event_listener* self, event* e);
// The binding main adds to the root listener: signature "key" "?" "?" "*", target a listener
// whose handle is intro_key_handle. Made fresh on every call.
struct event_binding* intro_make_key_binding();

// Log functions for texts without arguments (nothing in the system calls them).
void info(const char* text);
void error(const char* text);
void error(const char* text, bool);

// Ends the realtime loop at its next pass.
void intro_quit();
// There is no Windows device context on this platform: always null.
void* intro_window_dc();
