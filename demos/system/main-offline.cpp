// The offline loop. Main thread only: the audio effect (and its due messages) is computed here.
// One frame buffer and one audio buffer serve the whole run. A video side that could not be
// opened or configured is logged and the run goes on: without a frame or a video effect no
// picture is computed, but the steps, counts and progress lines are the same.
#include "demos/system/main-offline.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "demos/system/audio_effect.h"
#include "demos/system/demo.h"
#include "demos/system/event_listener.h"
#include "demos/system/pan.h"
#include "demos/system/zel.h"
#include "library/log.h"

LOG_CATEGORY(QUIL_DEMOS_SYSTEM_OFFLINE);

namespace {

#define OFFLINE_LOG(format, ...)                                                           \
    do {                                                                                   \
        if (false) log_check_format(format __VA_OPT__(, ) __VA_ARGS__);                    \
        if (log_enabled(quil_log_module, LOG_ERROR)) {                                     \
            log_event event_ = {quil_log_module, LOG_ERROR, __FILE__, "main_offline_loop", \
                                __LINE__,        format,    nullptr};                      \
            log_logEvent(quil_log_module, &event_ __VA_OPT__(, ) __VA_ARGS__);             \
        }                                                                                  \
    } while (0)

const char* const up = "\033[1A";

// ceil(x) as an item count; counts beyond int are capped.
int count_of(double x) {
    double c = std::ceil(x);
    if (!(c > 0.0)) return 0;
    return c >= double(INT_MAX) ? INT_MAX : int(c);
}

struct run {
    demo* d;
    void* frame;   // from the video driver; null when it has none
    float* audio;  // frames_per_buffer interleaved stereo frames
    int frames_per_buffer;
};

void compute_video(run& r, double t) {
    effect* e = r.d->video_effect;
    if (e && r.frame) e->compute(e, r.frame, t);
}

void compute_audio(run& r, double t) {
    effect* e = r.d->audio_effect;
    audio_area area = {r.audio, 0, r.frames_per_buffer};
    e->compute(e, &area, t);
    pan_write(r.audio);
}

}  // namespace

int main_offline_loop(demo* d) {
    run r = {d, nullptr, nullptr, 0};
    if (!(d->duration > 1.0)) d->duration = 300000.0;
    const double J = d->frame_period;
    if (!(J > 0.0) || !std::isfinite(J)) {
        OFFLINE_LOG("video: invalid frame period %f.", J);
        return 1;
    }

    if (!d->no_sound) {
        if (!pan_open("disk", d->audio_device, d->sample_rate)) {
            OFFLINE_LOG("audio: cannot open.");
            return 1;
        }
        if (!pan_configure_demo(d)) {
            OFFLINE_LOG("audio: couldn't configure demo.");
            return 1;
        }
        d->sample_rate = pan_get_sample_rate();
        d->frames_per_buffer = pan_get_frames_per_buffer();
        r.frames_per_buffer = d->frames_per_buffer;
        if (d->sample_rate <= 0 || r.frames_per_buffer <= 0) {
            OFFLINE_LOG("audio: couldn't configure demo.");
            return 1;
        }
        r.audio = static_cast<float*>(malloc(size_t(r.frames_per_buffer) * 2 * sizeof(float)));
        if (!r.audio) {
            OFFLINE_LOG("audio: cannot open.");
            return 1;
        }
    }
    // A video side that fails is logged and the run goes on, but the render is not complete.
    int status = 0;
    if (!zel_open("disk", d->name, d->width, d->height)) {
        OFFLINE_LOG("video: cannot open.");
        status = 1;
    }
    d->set_event_source(d, event_listener_instantiate(nullptr));
    r.frame = zel_get_frame();
    if (!zel_configure_demo(d)) {
        OFFLINE_LOG("video: couldn't configure demo.");
        status = 1;
    }
    printf("diskwriting:\n");

    if (d->no_sound) {
        const int n = count_of(d->duration / J);
        d->time = 0.0;
        pan_start();
        zel_start();
        for (int index = 0; d->running;) {
            compute_video(r, d->time);
            zel_present(r.frame, 0);
            d->time += J;
            printf("\tvideo frame: %d/%d [%f]\n", index, n, d->time);
            index += 1;
            if (index >= n)
                d->running = 0;
            else
                printf("%s", up);
        }
        pan_stop();
        free(r.frame);
        return status;
    }

    const double K = double(r.frames_per_buffer) * 1000.0 / d->sample_rate;
    const int n_video = count_of(d->duration / J);
    const int n_audio = count_of(d->duration * (1.0 / K));
    int block = 0, frame = 0;
    if (K >= J) {  // audio-led
        double v = 0.0;
        d->time = 0.0;
        pan_start();
        zel_start();
        while (d->running) {
            compute_audio(r, d->time);
            printf("\taudio frame: %d/%d [%f]\n", block, n_audio, d->time);
            block += 1;
            while (d->time > v && frame <= n_video) {
                compute_video(r, v);
                zel_present(r.frame, 0);
                printf("\tvideo frame: %d/%d [%f]\n", frame, n_video, v);
                frame += 1;
                printf("%s", up);
                v += J;
            }
            d->time += K;
            if (frame >= n_video && block >= n_audio) d->running = 0;
            if (d->running) printf("%s", up);
        }
        printf("\033[1B\n");
    } else {  // video-led
        double a = 0.0;
        d->time = 0.0;
        pan_start();
        zel_start();
        while (d->running) {
            compute_video(r, d->time);
            zel_present(r.frame, 0);
            printf("\tvideo frame: %d/%d [%f]\n", frame, n_video, d->time);
            frame += 1;
            while (d->time > a && block <= n_audio) {
                compute_audio(r, a);
                printf("\taudio frame: %d/%d [%f]\n", block, n_audio, a);
                block += 1;
                printf("%s", up);
                a += K;
            }
            d->time += J;
            if (frame >= n_video && block >= n_audio) d->running = 0;
            if (d->running) printf("%s", up);
        }
    }
    zel_stop();
    pan_stop();
    zel_close();
    pan_close();
    printf("diskwriting done.\n");
    free(r.frame);
    free(r.audio);
    return status;
}
