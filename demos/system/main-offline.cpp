// The offline loop. Main thread only: the audio effect (and its due messages) is computed here.
// One frame buffer and one audio buffer serve the whole run. A video side that could not be
// opened or configured is logged and the run goes on: without a frame or a video effect no
// picture is computed, but the steps, counts and progress lines are the same (and the run ends
// with the failure status). A write the disk drivers lose stops the render at once: the files
// left behind hold what was rendered up to there, and the run ends with the failure status.
#include "demos/system/main-offline.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "demos/system/audio_effect.h"
#include "demos/system/demo.h"
#include "demos/system/event_listener.h"
#include "demos/system/pan.h"
#include "demos/system/pan_disk_driver.h"
#include "demos/system/zel.h"
#include "demos/system/zel_disk_driver.h"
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
    int status;  // the exit status so far: 1 once anything failed
    bool lost;   // a driver lost a write: the render stops
    event_listener* source;  // the run's own event source, given back at its end
};

// Whether the last item reached its file. Any other driver than the disk ones never loses one.
bool kept(run& r) {
    if (zel_disk_driver_lost_frame(zel_current_driver()) ||
        pan_disk_driver_lost_audio(pan_current_driver())) {
        r.lost = true;
        r.status = 1;
    }
    return !r.lost;
}

bool video_item(run& r, double t) {
    effect* e = r.d->video_effect;
    if (e && r.frame) e->compute(e, r.frame, t);
    zel_present(r.frame, 0);
    return kept(r);
}

bool audio_item(run& r, double t) {
    effect* e = r.d->audio_effect;
    audio_area area = {r.audio, 0, r.frames_per_buffer};
    e->compute(e, &area, t);
    pan_write(r.audio);
    return kept(r);
}

// One side of the interleaved loop: audio blocks or video frames.
struct side {
    const char* line;  // the progress line: index, count, time
    double period;
    int count;
    int index;
    bool (*item)(run& r, double t);
};

// Opens, configures and allocates what the run needs. false when the run cannot go on (its
// reason logged); a failure of the video side is logged and gives the failure status, but the
// run goes on.
bool set_up(run& r) {
    demo* d = r.d;
    if (!(d->duration > 1.0)) d->duration = 300000.0;
    if (!(d->frame_period > 0.0) || !std::isfinite(d->frame_period)) {
        OFFLINE_LOG("video: invalid frame period %f.", d->frame_period);
        return false;
    }
    if (!d->no_sound) {
        if (!pan_open("disk", d->audio_device, d->sample_rate)) {
            OFFLINE_LOG("audio: cannot open.");
            return false;
        }
        // The sound file is open from here: a failure finishes it, so that no broken file stays.
        bool configured = pan_configure_demo(d);
        if (configured) {
            d->sample_rate = pan_get_sample_rate();
            d->frames_per_buffer = pan_get_frames_per_buffer();
            r.frames_per_buffer = d->frames_per_buffer;
            configured = d->sample_rate > 0 && r.frames_per_buffer > 0;
        }
        if (!configured) {
            OFFLINE_LOG("audio: couldn't configure demo.");
            pan_close();
            return false;
        }
        r.audio = static_cast<float*>(malloc(size_t(r.frames_per_buffer) * 2 * sizeof(float)));
        if (!r.audio) {
            OFFLINE_LOG("audio: cannot open.");
            pan_close();
            return false;
        }
    }
    if (!zel_open("disk", d->name, d->width, d->height)) {
        OFFLINE_LOG("video: cannot open.");
        r.status = 1;
    }
    r.source = event_listener_instantiate(nullptr);
    d->set_event_source(d, r.source);
    r.frame = zel_get_frame();
    if (!zel_configure_demo(d)) {
        OFFLINE_LOG("video: couldn't configure demo.");
        r.status = 1;
    }
    printf("diskwriting:\n");
    return true;
}

// Frames only, each line with the time after its step.
void video_only(run& r) {
    demo* d = r.d;
    const int n = count_of(d->duration / d->frame_period);
    d->time = 0.0;
    pan_start();
    zel_start();
    for (int index = 0; d->running;) {
        if (!video_item(r, d->time)) break;
        d->time += d->frame_period;
        printf("\tvideo frame: %d/%d [%f]\n", index, n, d->time);
        index += 1;
        if (index >= n)
            d->running = 0;
        else
            printf("%s", up);
    }
    pan_stop();
}

// The side with the longer period leads: each of its items at the demo's time, then the other
// side's items up to that time. The run ends once both sides have reached their counts.
void interleave(run& r, side& lead, side& follow) {
    demo* d = r.d;
    double follow_time = 0.0;
    d->time = 0.0;
    pan_start();
    zel_start();
    while (d->running) {
        if (!lead.item(r, d->time)) break;
        printf(lead.line, lead.index, lead.count, d->time);
        lead.index += 1;
        while (d->time > follow_time && follow.index <= follow.count) {
            if (!follow.item(r, follow_time)) break;
            printf(follow.line, follow.index, follow.count, follow_time);
            follow.index += 1;
            printf("%s", up);
            follow_time += follow.period;
        }
        if (r.lost) break;
        d->time += lead.period;
        if (lead.index >= lead.count && follow.index >= follow.count) d->running = 0;
        if (d->running) printf("%s", up);
    }
}

void audio_and_video(run& r) {
    demo* d = r.d;
    const double K = double(r.frames_per_buffer) * 1000.0 / d->sample_rate;
    const double J = d->frame_period;
    side audio = {"\taudio frame: %d/%d [%f]\n", K, count_of(d->duration * (1.0 / K)), 0,
                  audio_item};
    side video = {"\tvideo frame: %d/%d [%f]\n", J, count_of(d->duration / J), 0, video_item};
    if (K >= J) {
        interleave(r, audio, video);
        printf("\033[1B\n");
    } else {
        interleave(r, video, audio);
    }
    zel_stop();
    pan_stop();
    zel_close();
    if (!pan_close()) {  // the sound file's close is its last write
        r.lost = true;
        r.status = 1;
    }
}

// Nothing feeds the run's event source, and nothing but the demo refers to it: every run makes
// its own, so each gives its own back, detached from the demo first.
void release_source(run& r) {
    demo* d = r.d;
    event_listener* source = r.source;
    if (!source) return;
    source->remove_child(source, &d->root_binding);
    if (d->event_source == source) d->set_event_source(d, nullptr);
    source->children.destroy(&source->children);
    object_retire(source);
}

}  // namespace

int main_offline_loop(demo* d) {
    run r = {d, nullptr, nullptr, 0, 0, false, nullptr};
    if (!set_up(r)) {
        free(r.audio);
        return 1;
    }
    if (d->no_sound)
        video_only(r);
    else
        audio_and_video(r);
    if (r.lost) {
        d->running = 0;
        OFFLINE_LOG("diskwriting stopped: output was lost.");
    } else if (!d->no_sound) {
        printf("diskwriting done.\n");
    }
    release_source(r);
    free(r.frame);
    free(r.audio);
    return r.status;
}
