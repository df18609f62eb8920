// The PortAudio audio driver: the audio output of the realtime run and, at the same time, its
// clock.
//
// configure_demo opens and starts an output stream (2 channels of 32-bit float at the demo's
// rate, buffers of two frame periods) on the default output device. Its callback runs on the
// audio library's thread: until the clock is started it plays silence and only records the
// buffer size and time; start then lets the next buffer be computed at demo time 0 and waits
// until that buffer is heard. From then on get_time is the playback position in ms since the
// first computed sample, and each buffer is computed for the time at which it will be heard.
// Registered as "portaudio".
//
// Times: the callback's buffer time is PortAudio's DAC time of the buffer's first frame and the
// playback position is the stream time; both are seconds on the stream's one time base.
#pragma once

#include <portaudio.h>

#include <atomic>

#include "demos/system/pan_driver.h"

struct effect;

struct pan_portaudio_driver {
    pan_driver base;
    int stream_open;  // 1 while a stream is open (main thread)
    int sample_rate;  // Hz, given to open
    int channels;     // 2
    // Written by the callback (the size of each buffer before the clock start, the largest
    // afterwards) and by start; read by both threads.
    std::atomic<int> frames_per_buffer;
    int buffer_count;  // 4: the stream's latency is this many buffers
    // ms on the stream's time base: the time of the first buffer computed after the clock
    // start. Written by the callback (and by get_time when it starts the clock itself); read by
    // both threads only after callback_seen says it is final.
    std::atomic<double> start_time;
    // Set by the main thread (release) once the effect has its format; the callback reads it
    // (acquire) before it touches the effect.
    std::atomic<int> clock_started;
    // Set by the first callback after the clock start (release), once start_time is stored;
    // start polls it (acquire).
    std::atomic<int> callback_seen;
    PaStream* pa_stream;
    effect* audio_effect;  // the demo's, taken at configure time, before the stream starts
    int device;            // PortAudio output device index
    int (*saved_configure_demo)(pan_driver* self, demo* d);
    // Callbacks since the stream started: configure_demo waits for the first ones.
    std::atomic<unsigned> callbacks;
    int stream_running;  // main thread: 1 between the stream's start and its abort
    int wait_limit_ms;   // bound of every start-up wait; 0 = 3000 ms
};

static_assert(std::atomic<double>::is_always_lock_free, "the callback must not lock");

// The instance registered as "portaudio" at start-up; it lives as long as the process, even
// when another driver is registered under that name.
extern pan_portaudio_driver* pan_portaudio_registered_driver;

// The driver on the given storage (or fresh memory), not registered.
pan_portaudio_driver* pan_portaudio_driver_instantiate(void* storage);

int pan_portaudio_open(pan_driver* self, const char* device, int sample_rate);
int pan_portaudio_configure_demo(pan_driver* self, demo* d);
void pan_portaudio_start(pan_driver* self);
double pan_portaudio_get_time(pan_driver* self);

// The stream callback (audio thread). Writes silence wherever no effect output is computed;
// takes no lock, allocates nothing, logs nothing.
int pan_portaudio_callback(const void* input, void* output, unsigned long frames,
                           const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags flags,
                           void* driver);

// The PortAudio calls the driver makes. Tests put in a stand-in (null restores the library).
struct pan_portaudio_api {
    PaError (*initialize)();
    PaError (*terminate)();
    PaDeviceIndex (*default_output_device)();
    PaError (*open_stream)(PaStream** stream, const PaStreamParameters* input,
                           const PaStreamParameters* output, double sample_rate,
                           unsigned long frames_per_buffer, PaStreamFlags flags,
                           PaStreamCallback* callback, void* user_data);
    PaError (*start_stream)(PaStream* stream);
    PaError (*abort_stream)(PaStream* stream);
    PaError (*close_stream)(PaStream* stream);
    PaTime (*stream_time)(PaStream* stream);
    void (*sleep)(long ms);
};

void pan_portaudio_use_api(const pan_portaudio_api* api);
