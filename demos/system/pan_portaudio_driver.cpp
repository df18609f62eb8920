// The PortAudio audio driver and its clock.
#include "demos/system/pan_portaudio_driver.h"

#include <cstdlib>
#include <cstring>

#include "demos/system/audio_effect.h"
#include "demos/system/demo.h"
#include "library/clock.h"

pan_portaudio_driver* pan_portaudio_registered_driver = nullptr;

namespace {

void library_sleep(long ms) { Pa_Sleep(ms); }

const pan_portaudio_api library_api = {
    Pa_Initialize,   Pa_Terminate,    Pa_GetDefaultOutputDevice, Pa_OpenStream, Pa_StartStream,
    Pa_AbortStream,  Pa_CloseStream,  Pa_GetStreamTime,          library_sleep,
};

// Main thread only: chosen before any stream is opened.
const pan_portaudio_api* api = &library_api;

constexpr int channel_count = 2;
constexpr int buffers_asked = 4;
constexpr double buffer_length_factor = 0.002;  // two frame periods of audio per buffer
constexpr long poll_sleep_ms = 60;
constexpr int default_wait_limit_ms = 3000;

pan_portaudio_driver* as_portaudio(pan_driver* self) {
    return reinterpret_cast<pan_portaudio_driver*>(self);
}

int wait_limit(const pan_portaudio_driver* self) {
    return self->wait_limit_ms > 0 ? self->wait_limit_ms : default_wait_limit_ms;
}

// The playback position in ms, never negative.
double stream_ms(pan_portaudio_driver* self) {
    const double seconds = api->stream_time(self->pa_stream);
    return seconds > 0.0 ? seconds * 1000.0 : 0.0;
}

void give_format(effect* audio, int sample_rate, int frames) {
    audio_area_descriptor format;
    format.header.mark = 0;  // fresh stack storage: let instantiate clear it
    audio_area_descriptor_instantiate(&format);
    format.sample_rate = sample_rate;
    format.frames_per_buffer = frames;
    format.channels = channel_count;
    audio->set_area(audio, &format);
    object_retire(&format);
}

// The stream whose callback must stop before the process tears down. Main thread only.
pan_portaudio_driver* active_driver = nullptr;

void abort_active_stream() {
    pan_portaudio_driver* self = active_driver;
    active_driver = nullptr;
    if (self && self->stream_open && self->stream_running) {
        api->abort_stream(self->pa_stream);
        self->stream_running = 0;
    }
}

// Closes the stream and the library: after a failed start, or at close.
void shut_stream(pan_portaudio_driver* self) {
    if (self->stream_running) api->abort_stream(self->pa_stream);
    api->close_stream(self->pa_stream);
    api->terminate();
    self->pa_stream = nullptr;
    self->stream_open = 0;
    self->stream_running = 0;
    if (active_driver == self) active_driver = nullptr;
}

// A stream that does not call back, or whose time stands still, would leave the clock start
// waiting forever: the first buffers must arrive, and the position move, within the limit.
bool stream_is_moving(pan_portaudio_driver* self) {
    const double first_position = stream_ms(self);
    const double deadline = clock_get_time() + wait_limit(self);
    while (clock_get_time() < deadline) {
        if (self->callbacks.load(std::memory_order_acquire) >= 2 && stream_ms(self) > first_position) {
            return true;
        }
        api->sleep(5);
    }
    return false;
}

int portaudio_close(pan_driver* base) {
    pan_portaudio_driver* self = as_portaudio(base);
    if (self->stream_open) shut_stream(self);
    return 1;
}

// No drain: the buffers queued are dropped. The clock fields stay as they are.
void portaudio_stop(pan_driver* base) {
    pan_portaudio_driver* self = as_portaudio(base);
    if (self->stream_open && self->stream_running) {
        api->abort_stream(self->pa_stream);
        self->stream_running = 0;
    }
}

int portaudio_get_frames_per_buffer(pan_driver* self) {
    return as_portaudio(self)->frames_per_buffer.load(std::memory_order_relaxed);
}
int portaudio_get_sample_rate(pan_driver* self) { return as_portaudio(self)->sample_rate; }
int portaudio_has_output_handle(pan_driver*) { return 0; }
intptr_t portaudio_get_output_handle(pan_driver*) { return -1; }
int portaudio_is_offline(pan_driver*) { return 0; }
void portaudio_write(pan_driver*, float*) {}  // the callback pulls the audio

// A driver retired with its stream open closes it: the callback and the exit hook must not
// reach the freed record.
int release_driver(void* object) {
    portaudio_close(&static_cast<pan_portaudio_driver*>(object)->base);
    return 1;
}

void install_methods(pan_portaudio_driver* self) {
    pan_driver& base = self->base;
    self->saved_configure_demo = base.configure_demo;
    base.open = pan_portaudio_open;
    base.close = portaudio_close;
    base.start = pan_portaudio_start;
    base.stop = portaudio_stop;
    base.get_frames_per_buffer = portaudio_get_frames_per_buffer;
    base.get_sample_rate = portaudio_get_sample_rate;
    base.has_output_handle = portaudio_has_output_handle;
    base.get_output_handle = portaudio_get_output_handle;
    base.is_offline = portaudio_is_offline;
    base.write = portaudio_write;
    base.get_time = pan_portaudio_get_time;
    base.configure_demo = pan_portaudio_configure_demo;
}

__attribute__((constructor)) void register_pan_portaudio_driver() {
    pan_portaudio_registered_driver = pan_portaudio_driver_instantiate(nullptr);
    put_pan_driver("portaudio", &pan_portaudio_registered_driver->base);
}

}  // namespace

void pan_portaudio_use_api(const pan_portaudio_api* replacement) {
    api = replacement ? replacement : &library_api;
}

pan_portaudio_driver* pan_portaudio_driver_instantiate(void* storage) {
    auto* self = static_cast<pan_portaudio_driver*>(
        object_instantiate(storage, sizeof(pan_portaudio_driver)));
    if (!self) return nullptr;
    pan_driver_instantiate(self);
    install_methods(self);
    object_set_release_hook(self, release_driver);
    return self;
}

int pan_portaudio_open(pan_driver* base, const char*, int sample_rate) {
    pan_portaudio_driver* self = as_portaudio(base);
    portaudio_close(base);  // a second open starts from a closed driver
    self->stream_open = 0;
    self->channels = channel_count;
    self->start_time.store(0.0);
    self->frames_per_buffer.store(0);
    self->clock_started.store(0);
    self->buffer_count = buffers_asked;
    self->callback_seen.store(0);
    self->callbacks.store(0);
    if (api->initialize() != paNoError) return 0;
    self->device = api->default_output_device();
    if (self->device == paNoDevice) return 0;
    self->sample_rate = sample_rate;
    return 1;
}

int pan_portaudio_configure_demo(pan_driver* base, demo* d) {
    pan_portaudio_driver* self = as_portaudio(base);
    if (!self->saved_configure_demo(base, d)) return 0;
    self->audio_effect = d->audio_effect;
    const int frames = int(double(self->sample_rate) * d->frame_period * buffer_length_factor);

    PaStreamParameters output;
    std::memset(&output, 0, sizeof output);
    output.device = self->device;
    output.channelCount = self->channels;
    output.sampleFormat = paFloat32;
    // The latency of buffer_count buffers.
    output.suggestedLatency = self->sample_rate > 0
                                  ? double(self->buffer_count) * frames / self->sample_rate
                                  : 0.0;
    output.hostApiSpecificStreamInfo = nullptr;
    PaStream* stream = nullptr;
    if (api->open_stream(&stream, nullptr, &output, double(self->sample_rate),
                         static_cast<unsigned long>(frames), paNoFlag, pan_portaudio_callback,
                         self) != paNoError) {
        return 0;
    }
    self->pa_stream = stream;
    self->stream_open = 1;
    self->callbacks.store(0);
    if (api->start_stream(stream) != paNoError) {
        shut_stream(self);
        return 0;
    }
    self->stream_running = 1;
    // Ending the process (from the video driver's present, or anywhere) must first stop the
    // callback: the at-exit work tears down what the audio effect uses.
    static bool hook_registered = false;
    if (!hook_registered) {
        std::atexit(abort_active_stream);
        hook_registered = true;
    }
    active_driver = self;
    if (!stream_is_moving(self)) {
        shut_stream(self);
        return 0;
    }
    return 1;
}

int pan_portaudio_callback(const void*, void* output, unsigned long frames,
                           const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags,
                           void* user_data) {
    auto* self = static_cast<pan_portaudio_driver*>(user_data);
    auto* samples = static_cast<float*>(output);
    const double t = time ? time->outputBufferDacTime * 1000.0 : 0.0;
    self->callbacks.fetch_add(1, std::memory_order_release);
    const size_t bytes = size_t(frames) * channel_count * sizeof(float);

    if (!self->clock_started.load(std::memory_order_acquire)) {
        // The library does not clear the buffer.
        std::memset(samples, 0, bytes);
        self->frames_per_buffer.store(int(frames), std::memory_order_relaxed);
        self->start_time.store(t, std::memory_order_relaxed);
        return paContinue;
    }
    if (!self->callback_seen.load(std::memory_order_relaxed)) {
        self->start_time.store(t, std::memory_order_relaxed);
        self->callback_seen.store(1, std::memory_order_release);
    }
    effect* audio = self->audio_effect;
    // Read once: the compute may switch the effect itself, as it evaluates a "set-mode".
    const effect_compute_method compute = audio ? effect_get_compute(audio) : nullptr;
    // One clear per buffer: an audio effect computing in parts writes every frame itself;
    // anything else (no effect, an effect switched off) plays the silence written here.
    if (!audio_effect_fills_area(compute)) std::memset(samples, 0, bytes);
    if (!audio) return paContinue;
    if (int(frames) > self->frames_per_buffer.load(std::memory_order_relaxed)) {
        self->frames_per_buffer.store(int(frames), std::memory_order_relaxed);
        give_format(audio, self->sample_rate, int(frames));
    }
    audio_area area = {samples, 0, int(frames)};
    compute(audio, &area, t - self->start_time.load(std::memory_order_relaxed));
    return paContinue;
}

void pan_portaudio_start(pan_driver* base) {
    pan_portaudio_driver* self = as_portaudio(base);
    if (!self->stream_open || self->clock_started.load(std::memory_order_relaxed)) return;
    const int frames = self->frames_per_buffer.load(std::memory_order_relaxed);
    if (frames != 0 && self->audio_effect) give_format(self->audio_effect, self->sample_rate, frames);
    // Release: the callback that sees the flag also sees the effect's format.
    self->clock_started.store(1, std::memory_order_release);

    const double limit = wait_limit(self);
    const double seen_deadline = clock_get_time() + limit;
    while (!self->callback_seen.load(std::memory_order_acquire)) {
        if (clock_get_time() >= seen_deadline) return;  // a stalled stream: don't hang
        api->sleep(poll_sleep_ms);
    }
    // The last approach is a busy wait, so that time 0 is as close as can be to the first
    // computed sample being heard.
    const double start = self->start_time.load(std::memory_order_relaxed);
    const double heard_deadline = clock_get_time() + limit;
    while (stream_ms(self) < start && clock_get_time() < heard_deadline) {
    }
}

double pan_portaudio_get_time(pan_driver* base) {
    pan_portaudio_driver* self = as_portaudio(base);
    const double now = self->stream_open ? stream_ms(self) : clock_get_time();
    if (!self->clock_started.load(std::memory_order_acquire)) {
        self->start_time.store(now, std::memory_order_relaxed);
        self->clock_started.store(1, std::memory_order_release);
    }
    const double elapsed = now - self->start_time.load(std::memory_order_relaxed);
    return elapsed > 0.0 ? elapsed : 0.0;
}
