// The default configure_demo of video drivers that take "argb32[]" frames.
#include "demos/system/zel_driver.h"

#include <gtest/gtest.h>

#include "demos/system/audio_effect.h"
#include "demos/system/demo.h"
#include "demos/system/event_listener.h"
#include "demos/system/video_effect.h"
#include "tests/support/log_capture.h"

namespace {

// Counts the calls to recording_set_area and keeps the width, height and pitch of the last
// descriptor; SetUp and each refusal case reset it to zeros.
struct recorded_area {
    int calls = 0;
    int width = 0, height = 0, pitch = 0;
} area_seen;
// Returned by scripted_configure: 1 lets configure_demo succeed and 0 makes it refuse.
int configure_result = 1;
// Returned by scripted_listener in place of the driver's own event listener; null unless a test
// sets it.
event_listener* driver_listener = nullptr;

int scripted_configure(effect*) { return configure_result; }
// Assumes the driver passes a frame_area_descriptor to set_area for argb32 frames.
void recording_set_area(effect*, void* descriptor) {
    auto* area = static_cast<frame_area_descriptor*>(descriptor);
    area_seen.calls++;
    area_seen.width = area->width;
    area_seen.height = area->height;
    area_seen.pitch = area->pitch;
}
event_listener* scripted_listener(zel_driver*) { return driver_listener; }

// get_demo returns one shared demo, so SetUp saves its video effect and size before forcing
// 640x480, and TearDown puts them back and retires the driver it made.
class ZelDriverConfigure : public ::testing::Test {
  protected:
    void SetUp() override {
        d = get_demo();
        saved_video = d->video_effect;
        saved_width = d->width;
        saved_height = d->height;
        d->width = 640;
        d->height = 480;
        area_seen = {};
        configure_result = 1;
        driver_listener = nullptr;
        driver = zel_driver_instantiate(nullptr);
        // Every configure_demo in these tests reads its event source through this hook.
        driver->get_event_listener = scripted_listener;
    }
    void TearDown() override {
        d->video_effect = saved_video;
        d->width = saved_width;
        d->height = saved_height;
        object_retire(driver);
    }
    // A real argb32 effect, so its frame type is genuine, whose configure and set_area are swapped
    // for the scripted ones so each test controls the outcome and sees the area.
    effect* argb32_effect() {
        effect* e = &argb32_video_effect_instantiate(nullptr)->base;
        e->configure = scripted_configure;
        e->set_area = recording_set_area;
        return e;
    }
    demo* d = nullptr;
    zel_driver* driver = nullptr;
    effect* saved_video = nullptr;
    int saved_width = 0, saved_height = 0;
};

}  // namespace

// For a 640x480 demo the pitch equals the width, so the area describes rows with no padding
// between them.
TEST_F(ZelDriverConfigure, Argb32EffectIsConfiguredWithThePitchOfTheDemoWidth) {
    d->video_effect = argb32_effect();
    EXPECT_EQ(driver->configure_demo(driver, d), 1);
    EXPECT_EQ(area_seen.calls, 1);
    EXPECT_EQ(area_seen.width, 640);
    EXPECT_EQ(area_seen.height, 480);
    EXPECT_EQ(area_seen.pitch, 640);
}

// Every case must return 0, never reach set_area and log the generic error; type_line says whether
// the frame-type line is logged too, which happens only for an effect of the wrong type.
TEST_F(ZelDriverConfigure, RefusalsAreLogged) {
    struct refusal {
        const char* name;
        effect* video;
        int configure;
        bool type_line;
    };
    effect* audio = &audio_effect_instantiate(nullptr)->base;
    effect* plain = effect_instantiate(nullptr);
    const refusal cases[] = {
        {"no effect", nullptr, 1, false},
        {"audio effect", audio, 1, true},
        {"plain effect", plain, 1, true},
        {"configure fails", argb32_effect(), 0, false},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        log_capture capture;
        area_seen = {};
        d->video_effect = c.video;
        configure_result = c.configure;
        EXPECT_EQ(driver->configure_demo(driver, d), 0);
        EXPECT_EQ(area_seen.calls, 0);
        EXPECT_TRUE(capture.contains("QUIL_DEMOS_SYSTEM_ZEL_DRIVER", LOG_ERROR,
                                     "couldn't create video effect."));
        // The audio effect names its type audio_area, while a plain effect has no frame type and
        // is reported as #undefined.
        const char* type_line = c.video == audio
                                    ? "video effect has invalid frame type: audio_area. (expected "
                                      "argb32[])"
                                    : "video effect has invalid frame type: #undefined. (expected "
                                      "argb32[])";
        EXPECT_EQ(capture.contains("QUIL_DEMOS_SYSTEM_ZEL_DRIVER", LOG_ERROR, type_line),
                  c.type_line);
    }
}

// Whatever get_event_listener returns is written into video_event_source on every successful
// configure, a null one included.
TEST_F(ZelDriverConfigure, DriverListenerBecomesTheVideoEventSource) {
    // Caller storage, so the listener outlives the test body without an allocation.
    static event_listener storage;
    event_listener* source = event_listener_instantiate(&storage);
    driver_listener = source;
    d->video_effect = argb32_effect();
    ASSERT_EQ(driver->configure_demo(driver, d), 1);
    EXPECT_EQ(d->video_event_source, source);

    // A driver without a listener (the default) replaces it with null and must not crash.
    driver_listener = nullptr;
    EXPECT_EQ(driver->configure_demo(driver, d), 1);
    EXPECT_EQ(d->video_event_source, nullptr);
}
