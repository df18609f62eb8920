// The realtime loop and the orderly end of a realtime run.
#include "demos/system/main-win32.h"

#include <cstdlib>

#include "demos/system/demo.h"
#include "demos/system/effect.h"
#include "demos/system/event_listener.h"
#include "demos/system/pan.h"
#include "demos/system/zel.h"
#include "library/log.h"

LOG_CATEGORY(QUIL_DEMOS_SYSTEM);

namespace {

// The run in progress, for ddwin_cleanup_callback.
demo* current_demo = nullptr;
void* current_frame = nullptr;

}  // namespace

int win32_main_loop(demo* d) {
    current_demo = d;

    if (d->no_sound) {
        LOG(LOG_INFO, "audio: no sound mode.");
        pan_open("null", d->audio_device, d->sample_rate);
    } else if (!pan_open("portaudio", d->audio_device, d->sample_rate)) {
        LOG(LOG_ERROR, "audio: cannot open.");
        return 1;
    }
    if (!zel_open("sdlgl", d->name, d->width, d->height)) {
        LOG(LOG_ERROR, "video: cannot open.");
        return 1;
    }
    d->set_event_source(d, get_default_event_listener());

    // From here on the realtime audio driver's thread runs, writing silence until the clock
    // is started below.
    if (!pan_configure_demo(d)) {
        LOG(LOG_ERROR, "couldn't configure demo.");
        return 1;
    }
    if (!zel_configure_demo(d)) {
        LOG(LOG_ERROR, "couldn't configure demo.");
        return 1;
    }

    // One frame pointer for the whole run; the effect is taken once, after configuration.
    void* frame = zel_get_frame();
    current_frame = frame;
    effect* video = d->video_effect;
    video->compute(video, frame, 0.0);
    zel_present(frame, 0);

    // Returns once the first buffer computed at time 0 is heard.
    pan_start();

    while (d->running) {
        double t = pan_get_time();
        // Average of the last frame time and the previous period: older frames weigh half
        // as much at every pass.
        d->frame_period = (d->frame_period + t - d->time) * 0.5;
        d->set_time(d, t);
        video->compute(video, frame, d->time);
        zel_present(frame, 1);
    }

    pan_close();
    zel_close();
    return 0;
}

void ddwin_cleanup_callback() {
    demo* d = current_demo;
    LOG(LOG_INFO, "done.");
    LOG(LOG_DEBUG, "total time: %f\n", d ? d->time : 0.0);
    std::free(current_frame);
    current_frame = nullptr;
    pan_stop();
    pan_close();
    if (!d) return;
    if (d->video_effect) d->video_effect->close(d->video_effect);
    if (d->audio_effect) d->audio_effect->close(d->audio_effect);
}
