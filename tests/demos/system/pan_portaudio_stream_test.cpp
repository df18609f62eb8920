// ctest-labels: audio threads
// The driver against a real, paced audio server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "demos/system/audio_effect.h"
#include "demos/system/demo.h"
#include "demos/system/pan_portaudio_driver.h"
#include "library/clock.h"

namespace {

// Written on the audio thread, read by the test.
std::atomic<int> buffers{0};
std::atomic<double> first_time{-1.0};
std::atomic<double> last_time{-1.0};

void count_part(audio_effect*, audio_area* part, double time) {
    double unset = -1.0;
    first_time.compare_exchange_strong(unset, time);
    last_time.store(time);
    buffers.fetch_add(1);
    for (int i = 0; i < part->count * 2; ++i) part->buffer[part->offset * 2 + i] = 0.0f;
}

}  // namespace

TEST(PortaudioStream, PlaysAtRealTimePaceAndTheClockFollowsIt) {
    audio_effect* sound = audio_effect_instantiate(nullptr);
    sound->compute_part = count_part;
    demo* d = demo_instantiate(nullptr);
    d->frame_period = 20.0;
    d->audio_effect = &sound->base;
    pan_portaudio_driver* driver = pan_portaudio_driver_instantiate(nullptr);
    pan_driver* pan = &driver->base;
    ASSERT_EQ(pan->open(pan, "default", 44100), 1) << "no audio server?";
    ASSERT_EQ(pan->configure_demo(pan, d), 1);
    EXPECT_EQ(buffers.load(), 0);  // silence until the clock starts
    EXPECT_EQ(pan->get_frames_per_buffer(pan), 1764);

    pan->start(pan);
    const double started = clock_get_time();
    const double clock_at_start = pan->get_time(pan);
    EXPECT_GE(clock_at_start, 0.0);
    EXPECT_LT(clock_at_start, 40.0);
    EXPECT_EQ(first_time.load(), 0.0);

    const int buffers_at_start = buffers.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    const double clock = pan->get_time(pan);
    const double wall = clock_get_time() - started;
    const double rate = (buffers.load() - buffers_at_start) * 1000.0 / wall;
    EXPECT_NEAR(rate, 25.0, 3.0);                    // 1764 frames at 44100 Hz
    EXPECT_NEAR(clock - clock_at_start, wall, 60.0);  // the clock runs with the sound
    // Each buffer is computed for the time it will be heard: ahead of the clock, by less than
    // the latency asked for.
    EXPECT_GT(last_time.load(), clock - 40.0);
    EXPECT_LT(last_time.load(), clock + 400.0);

    pan->stop(pan);
    const int after_stop = buffers.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(buffers.load(), after_stop);
    EXPECT_EQ(pan->close(pan), 1);
    EXPECT_EQ(driver->stream_open, 0);
    object_retire(driver);
    object_retire(d);
}
