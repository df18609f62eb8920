// The realtime loop, run with scripted drivers registered under the names it opens.
#include "demos/system/main-win32.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demos/system/audio_effect.h"
#include "demos/system/demo.h"
#include "demos/system/event_listener.h"
#include "demos/system/pan.h"
#include "demos/system/video_effect.h"
#include "demos/system/zel.h"
#include "library/ordered_map.h"
#include "scripting/dictionary.h"
#include "tests/support/log_capture.h"

// The category is raised to trace for each test and set back to warning afterwards.
extern log_category log_category_QUIL_DEMOS_SYSTEM;

namespace {

// What the scripted drivers and effects saw, in order.
struct script {
    // Every scripted driver and effect callback appends a label here, so one comparison checks the
    // order of the whole run.
    std::vector<std::string> calls;
    // pan_time_ hands these out one per call, and readings counts how many were taken.
    std::vector<double> clock;  // successive readings of the audio clock
    size_t readings = 0;
    // Return values of the scripted open and configure callbacks, where 1 is success; the failure
    // test sets one of them to 0 through a pointer to member.
    int pan_open = 1, zel_open = 1, pan_configure = 1, zel_configure = 1;
    std::vector<double> computed;  // times the kept video effect computed at
    std::vector<int> flags;        // present flags
    // When set, zel_present_ writes it into the demo's video_effect on every present, so the
    // loop's later computes show which effect it really holds.
    effect* replacement = nullptr;  // swapped into the demo at the first present
    // The buffer handed out by zel_frame_; zel_present_ checks that the same pointer comes back.
    void* frame = nullptr;
} run;

// Records the device name, then returns the scripted result.
int pan_open_(pan_driver*, const char* device, int) {
    run.calls.push_back(std::string("pan open ") + device);
    return run.pan_open;
}
// The comma operator records the call and then yields 1.
int pan_close_(pan_driver*) { return run.calls.push_back("pan close"), 1; }
void pan_start_(pan_driver*) { run.calls.push_back("pan start"); }
void pan_stop_(pan_driver*) { run.calls.push_back("pan stop"); }
// With clock {20, 200} the calls return 20, then 200, then 1e12 from then on.
double pan_time_(pan_driver*) {
    // Past the script the clock jumps far ahead, so that no run can go on for ever.
    return run.readings < run.clock.size() ? run.clock[run.readings++] : 1e12;
}
// The real pan_driver_configure_demo runs first and its side effects happen even when the scripted
// result is 0, because && only skips the right-hand side.
int pan_configure_(pan_driver* self, demo* d) {
    run.calls.push_back("pan configure");
    return pan_driver_configure_demo(self, d) && run.pan_configure;
}

// With the fixture's demo this records "zel open loop 4x3".
int zel_open_(zel_driver*, const char* title, int width, int height) {
    run.calls.push_back("zel open " + std::string(title) + " " + std::to_string(width) + "x" +
                        std::to_string(height));
    return run.zel_open;
}
int zel_close_(zel_driver*) { return run.calls.push_back("zel close"), 1; }
void* zel_frame_(zel_driver*) { return run.frame; }
// "first present" is logged only while flags is still empty, so the first flag recorded belongs to
// that present.
void zel_present_(zel_driver*, void* frame, int flag) {
    EXPECT_EQ(frame, run.frame);
    if (run.flags.empty()) run.calls.push_back("first present");
    run.flags.push_back(flag);
    if (run.replacement) get_demo()->video_effect = run.replacement;
}
// As with the audio side, the real video configure runs before the scripted result is applied.
int zel_configure_(zel_driver* self, demo* d) {
    run.calls.push_back("zel configure");
    return video_effect_zel_driver_configure_demo(self, d) && run.zel_configure;
}

// Only the effect installed in SetUp records times; its close is video_close.
void video_compute(effect*, void*, double t) { run.computed.push_back(t); }
void other_compute(effect*, void*, double) { run.calls.push_back("replacement computed"); }
int audio_configure(effect*) { return run.calls.push_back("audio effect configure"), 1; }
void audio_compute(effect*, void*, double) { run.calls.push_back("audio effect computed"); }
int video_close(effect*) { return run.calls.push_back("video effect close"), 1; }
int audio_close(effect*) { return run.calls.push_back("audio effect close"), 1; }

class RealtimeLoop : public ::testing::Test {
  protected:
    // Both drivers keep their other behaviour and have only the listed function pointers replaced
    // by the scripted ones.
    static void SetUpTestSuite() {
        pan_driver* audio = null_pan_driver_instantiate();
        audio->open = pan_open_;
        audio->close = pan_close_;
        audio->start = pan_start_;
        audio->stop = pan_stop_;
        audio->get_time = pan_time_;
        audio->configure_demo = pan_configure_;
        put_pan_driver("portaudio", audio);

        zel_driver* video = zel_driver_instantiate(nullptr);
        video->open = zel_open_;
        video->close = zel_close_;
        video->get_frame = zel_frame_;
        video->present = zel_present_;
        video->configure_demo = zel_configure_;
        put_zel_driver("sdlgl", video);
    }

    // The script is reset first so one test's readings, flags and calls never reach the next.
    void SetUp() override {
        run = script{};
        // One 4×3 frame at four bytes per pixel, matching the demo's width and height below.
        run.frame = std::malloc(4 * 3 * 4);
        d = get_demo();
        d->name = const_cast<char*>("loop");
        d->width = 4;
        d->height = 3;
        // A 20 ms period equal to the scripted clock's steps, so steady frames leave it unchanged.
        d->frame_period = 20.0;
        d->audio_device = const_cast<char*>("default");
        d->sample_rate = 44100;
        // The first test reaches exactly 100 and shows that a time equal to the duration does not
        // end the run.
        d->duration = 100.0;
        d->time = 0.0;
        d->running = 1;
        d->no_sound = 0;

        argb32_video_effect* video = argb32_video_effect_instantiate(nullptr);
        video->base.compute = video_compute;
        video->base.close = video_close;
        audio_effect* audio = audio_effect_instantiate(nullptr);
        audio->base.configure = audio_configure;
        audio->base.compute = audio_compute;
        audio->base.close = audio_close;
        // The effects go in through the demo's setters, which are the same ones the loop later
        // reads from.
        d->set_video_effect(d, &video->base);
        d->set_audio_effect(d, &audio->base);
        log_setThreshold(&log_category_QUIL_DEMOS_SYSTEM, LOG_TRACE);
    }
    void TearDown() override {
        log_setThreshold(&log_category_QUIL_DEMOS_SYSTEM, LOG_WARNING);
        // After the cleanup test this is free(nullptr), because that test clears run.frame.
        std::free(run.frame);
    }

    demo* d = nullptr;
};

}  // namespace

// Traced run: readings 20, 40, 60, 80 and 100 each draw a frame, the sixth reading, 200, clears
// running but is still drawn, and no seventh reading is taken.
TEST_F(RealtimeLoop, DrawsAtTheAudioClockUntilThePassThatClearsRunning) {
    run.clock = {20, 40, 60, 80, 100, 200, 300};
    ASSERT_EQ(win32_main_loop(d), 0);

    const std::vector<std::string> calls = {
        "pan open default", "zel open loop 4x3", "pan configure", "audio effect configure",
        "zel configure", "first present", "pan start", "pan close", "zel close"};
    EXPECT_EQ(run.calls, calls);
    // The first frame at 0 before the clock starts; a time equal to the duration goes on;
    // the pass at 200 clears running and is still drawn.
    EXPECT_EQ(run.computed, (std::vector<double>{0, 20, 40, 60, 80, 100, 200}));
    // The frame drawn before the clock starts is presented with flag 0, and every later frame with
    // flag 1.
    EXPECT_EQ(run.flags, (std::vector<int>{0, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(run.readings, 6u);
    EXPECT_EQ(d->time, 200.0);
    EXPECT_EQ(d->running, 0);
    // Steady 20 ms frames keep the period; one 100 ms frame moves it halfway.
    EXPECT_EQ(d->frame_period, 60.0);
    EXPECT_EQ(d->event_source, get_default_event_listener());
}

// Same clock pattern as the first test, reached through demo_run instead of calling the loop
// directly.
TEST_F(RealtimeLoop, DemoRunTakesThisLoopUnlessOffline) {
    run.clock = {20, 200};
    d->offline = 0;
    EXPECT_EQ(demo_run(d), 0);
    EXPECT_EQ(run.computed, (std::vector<double>{0, 20, 200}));
}

// The replacement is written into the demo at every present, yet computes keep going to the first
// effect and other_compute is never called.
TEST_F(RealtimeLoop, VideoEffectIsTakenOnceAfterConfiguration) {
    argb32_video_effect* other = argb32_video_effect_instantiate(nullptr);
    other->base.compute = other_compute;
    run.replacement = &other->base;
    run.clock = {20, 40, 200};
    ASSERT_EQ(win32_main_loop(d), 0);
    EXPECT_EQ(run.computed, (std::vector<double>{0, 20, 40, 200}));
    for (const std::string& call : run.calls) EXPECT_NE(call, "replacement computed");
}

// Each case turns one scripted step into a failure and expects the run to stop right there.
TEST_F(RealtimeLoop, FailuresEndTheRunWithOneAndCloseNothing) {
    struct failure {
        const char* name;
        // Pointer to the script member whose value becomes 0.
        int script::*step;
        const char* line;
        size_t calls;  // how far the run got
    };
    // The counts follow the call order: pan configure fails at 4 because the real configure
    // already ran "audio effect configure", and video configuration adds "zel configure" for 5.
    const failure cases[] = {
        {"audio open", &script::pan_open, "audio: cannot open.", 1},
        {"video open", &script::zel_open, "video: cannot open.", 2},
        {"audio configuration", &script::pan_configure, "couldn't configure demo.", 4},
        {"video configuration", &script::zel_configure, "couldn't configure demo.", 5},
    };
    for (const failure& c : cases) {
        SCOPED_TRACE(c.name);
        // The frame pointer survives the reset so that TearDown frees the buffer exactly once and
        // zel_frame_ still returns it.
        void* frame = run.frame;
        run = script{};
        run.frame = frame;
        run.*(c.step) = 0;
        log_capture capture;
        EXPECT_EQ(win32_main_loop(d), 1);
        EXPECT_TRUE(capture.contains("QUIL_DEMOS_SYSTEM", LOG_ERROR, c.line));
        EXPECT_EQ(run.calls.size(), c.calls);
        EXPECT_TRUE(run.computed.empty());
        // A failed start reaches no close of either driver.
        for (const std::string& call : run.calls) EXPECT_EQ(call.find("close"), std::string::npos);
    }
}

// With no_sound the scripted "portaudio" driver is not the clock, so time comes from the null
// driver's real clock and passes the 5 ms duration.
TEST_F(RealtimeLoop, WithoutSoundTheNullDriverKeepsTime) {
    d->no_sound = 1;
    d->duration = 5.0;
    log_capture capture;
    ASSERT_EQ(win32_main_loop(d), 0);
    EXPECT_TRUE(capture.contains("QUIL_DEMOS_SYSTEM", LOG_INFO, "audio: no sound mode."));

    dictionary* dict = get_dictionary();
    ordered_map* registry = get_pan_driver_registry();
    // The current audio driver must be the registry entry found under the dictionary atom for
    // "null".
    EXPECT_EQ(pan_current_driver(),
              registry->get(registry, atom_get_value(dict->get_atom(dict, "null"))).value);
    EXPECT_EQ(d->frames_per_buffer, 32);
    EXPECT_GT(d->time, 5.0);
    // The last computed frame's time equals the demo time.
    EXPECT_EQ(run.computed.back(), d->time);
    EXPECT_EQ(run.readings, 0u);  // the scripted clock was never read
    for (const std::string& call : run.calls) EXPECT_NE(call, "audio effect computed");
    EXPECT_NE(std::find(run.calls.begin(), run.calls.end(), "audio effect configure"),
              run.calls.end());
}

// Runs a short loop first so that there is something to stop and close, then clears the recorded
// calls so that only the cleanup's own calls are compared.
TEST_F(RealtimeLoop, CleanupStopsAudioAndClosesBothEffects) {
    run.clock = {20, 200};
    ASSERT_EQ(win32_main_loop(d), 0);
    run.calls.clear();
    log_capture capture;
    ddwin_cleanup_callback();
    // Prevents TearDown from freeing the same buffer a second time.
    run.frame = nullptr;  // freed by the cleanup
    EXPECT_EQ(run.calls, (std::vector<std::string>{"pan stop", "pan close", "video effect close",
                                                   "audio effect close"}));
    EXPECT_TRUE(capture.contains("QUIL_DEMOS_SYSTEM", LOG_INFO, "done."));
    // The logged total time is the demo time of the last pass, 200.
    EXPECT_TRUE(capture.contains("QUIL_DEMOS_SYSTEM", LOG_DEBUG, "total time: 200.000000\n"));
}
