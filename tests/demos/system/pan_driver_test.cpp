// The null audio driver and the default configure_demo.
#include "demos/system/pan_driver.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "demos/system/audio_effect.h"
#include "demos/system/demo.h"
#include "demos/system/pan.h"
#include "demos/system/video_effect.h"
#include "tests/support/log_capture.h"

namespace {

// Arguments of the most recent set_format call, plus how many calls were made.
struct format_seen {
    int calls = 0;
    int rate = 0, frames = 0, channels = 0;
} seen;
// The value scripted_configure returns; SetUp puts it back to 1 before each test.
int configure_result = 1;

// Forwards to the real setter after recording, so the effect still takes the format.
void recording_set_format(audio_effect* self, int rate, int frames, int channels) {
    seen.calls++;
    seen.rate = rate;
    seen.frames = frames;
    seen.channels = channels;
    audio_effect_set_format(self, rate, frames, channels);
}
int scripted_configure(effect*) { return configure_result; }

class PanConfigure : public ::testing::Test {
  protected:
    // Saves the demo fields that pan_configure_demo may rewrite, and opens the null driver at
    // 48000 so the driver's format differs from the demo's.
    void SetUp() override {
        d = get_demo();
        saved_audio = d->audio_effect;
        saved_rate = d->sample_rate;
        saved_frames = d->frames_per_buffer;
        seen = {};
        configure_result = 1;
        ASSERT_EQ(pan_open("null", "default", 48000), 1);
    }
    void TearDown() override {
        d->audio_effect = saved_audio;
        d->sample_rate = saved_rate;
        d->frames_per_buffer = saved_frames;
    }
    audio_effect* recording_effect() {
        audio_effect* e = audio_effect_instantiate(nullptr);
        e->set_format = recording_set_format;
        e->base.configure = scripted_configure;
        return e;
    }
    demo* d = nullptr;
    effect* saved_audio = nullptr;
    int saved_rate = 0, saved_frames = 0;
};

}  // namespace

// The driver's 48000 overrides the demo's 44100, and the effect gets 32 frames per buffer and 2
// channels.
TEST_F(PanConfigure, EffectReceivesTheDriversFormat) {
    audio_effect* e = recording_effect();
    d->audio_effect = &e->base;
    d->sample_rate = 44100;
    ASSERT_EQ(pan_configure_demo(d), 1);
    EXPECT_EQ(d->sample_rate, 48000);
    EXPECT_EQ(d->frames_per_buffer, 32);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.rate, 48000);
    EXPECT_EQ(seen.frames, 32);
    EXPECT_EQ(seen.channels, 2);
}

// None of the three refusals writes the driver's rate into the demo or reaches set_format; a
// missing effect is refused without logging anything.
TEST_F(PanConfigure, RefusalsLeaveTheDemoAlone) {
    d->sample_rate = 11025;
    {
        log_capture capture;
        d->audio_effect = nullptr;
        EXPECT_EQ(pan_configure_demo(d), 0);
        EXPECT_EQ(capture.size(), 0u);
    }
    {
        log_capture capture;
        d->audio_effect = &argb32_video_effect_instantiate(nullptr)->base;
        EXPECT_EQ(pan_configure_demo(d), 0);
        EXPECT_TRUE(capture.contains("PAN_DRIVER", LOG_ERROR,
                                     "Invalid frame type for audio effect. (argb32[]) Expected "
                                     "audio_area."));
    }
    {
        log_capture capture;
        d->audio_effect = &recording_effect()->base;
        configure_result = 0;
        EXPECT_EQ(pan_configure_demo(d), 0);
        EXPECT_TRUE(capture.contains("PAN_DRIVER", LOG_ERROR, "couldn't create audio effect."));
    }
    EXPECT_EQ(d->sample_rate, 11025);
    EXPECT_EQ(seen.calls, 0);
}

// The null driver's clock counts milliseconds from start, stays fixed after stop, and counts from
// 0 again after another start.
TEST(NullPanDriver, ClockRunsBetweenStartAndStop) {
    pan_driver* driver = null_pan_driver_instantiate();
    EXPECT_EQ(driver->get_time(driver), 0.0);
    driver->start(driver);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    driver->stop(driver);
    double stopped = driver->get_time(driver);
    EXPECT_GE(stopped, 30.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(driver->get_time(driver), stopped);

    driver->start(driver);  // a second start counts from 0 again
    EXPECT_LT(driver->get_time(driver), stopped);
    object_retire(driver);
}
