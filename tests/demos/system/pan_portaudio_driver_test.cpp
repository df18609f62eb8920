// The driver against a stand-in for the audio library: the stream is simulated on the test's
// own thread (its sleeps deliver the callbacks), so every time and size is exact.
#include "demos/system/pan_portaudio_driver.h"

#include <gtest/gtest.h>

#include <vector>

#include "demos/system/audio_effect.h"
#include "demos/system/demo.h"
#include "library/clock.h"

namespace {

// Stands in for one audio stream: it records what the driver passed to open, holds switches that
// make open, start, callbacks or the clock fail, and counts the calls made on it. Its time moves
// only when the driver reads the time or sleeps.
struct fake_stream {
    // What the driver asked for.
    PaStreamParameters output = {};
    const PaStreamParameters* input = nullptr;
    double sample_rate = 0;
    unsigned long frames = 0;
    // Starts at 0xff rather than zero, so a test that expects paNoFlag proves open really wrote
    // the flags.
    PaStreamFlags flags = 0xff;
    PaStreamCallback* callback = nullptr;
    void* user_data = nullptr;
    // How the stream behaves.
    PaError open_result = paNoError;
    PaError start_result = paNoError;
    bool calls_back = true;   // the sleeps deliver buffers
    bool time_moves = true;
    double seconds = 0.0;     // the stream time
    // Becomes outputBufferDacTime in each callback. The later-buffer check expects the part time
    // to be (seconds + 0.08) * 1000 minus start_time.
    double dac_ahead = 0.08;  // buffers are heard this long after they are asked for
    // What happened.
    int initialized = 0, terminated = 0, started = 0, aborted = 0, closed = 0;
    // Holds interleaved stereo samples, two floats per frame.
    std::vector<float> buffer;

    // Plays one callback on the test's own thread. The buffer is filled with 0.5 first, so samples
    // the driver never writes show up as 0.5 instead of 0.0 or 0.25. There is no input buffer, and
    // the status flags are 0.
    void deliver(unsigned long n) {
        buffer.assign(n * 2, 0.5f);  // garbage the callback must overwrite
        PaStreamCallbackTimeInfo time = {};
        time.currentTime = seconds;
        time.outputBufferDacTime = seconds + dac_ahead;
        callback(nullptr, buffer.data(), n, &time, 0, user_data);
    }
};

// The api entries are plain functions with no context argument, so they reach the fixture's stream
// through this pointer. SetUp sets it.
fake_stream* fake = nullptr;

PaError fake_initialize() { ++fake->initialized; return paNoError; }
PaError fake_terminate() { ++fake->terminated; return paNoError; }
PaDeviceIndex fake_default_output() { return 3; }
// Records every argument before it returns open_result, so a failed open still shows what was
// asked for. The fake itself is handed out as the stream handle.
PaError fake_open(PaStream** stream, const PaStreamParameters* input, const PaStreamParameters* output,
                  double rate, unsigned long frames, PaStreamFlags flags, PaStreamCallback* callback,
                  void* user_data) {
    fake->input = input;
    fake->output = *output;
    fake->sample_rate = rate;
    fake->frames = frames;
    fake->flags = flags;
    fake->callback = callback;
    fake->user_data = user_data;
    *stream = fake;
    return fake->open_result;
}
PaError fake_start(PaStream*) { ++fake->started; return fake->start_result; }
PaError fake_abort(PaStream*) { ++fake->aborted; return paNoError; }
PaError fake_close(PaStream*) { ++fake->closed; return paNoError; }
// A busy wait reads the time again and again: each reading moves it on by 1 ms.
PaTime fake_time(PaStream*) {
    // Each reading adds 1 ms, so a busy wait cannot spin forever unless time_moves is off.
    if (fake->time_moves) fake->seconds += 0.001;
    return fake->seconds;
}
// Advances the time by the sleep and then delivers one buffer of the opened size, but only between
// start and abort. This is how the driver's waits see callbacks arrive.
void fake_sleep(long ms) {
    if (fake->time_moves) fake->seconds += ms / 1000.0;
    if (fake->calls_back && fake->started && !fake->aborted) fake->deliver(fake->frames);
}

// Aggregate initialisation is positional, so this order has to match the member order of
// pan_portaudio_api.
const pan_portaudio_api fake_api = {fake_initialize, fake_terminate, fake_default_output, fake_open,
                                    fake_start,      fake_abort,     fake_close,          fake_time,
                                    fake_sleep};

// Records what the driver asks of the effect.
struct recorded_part {
    double time;
    int offset;
    int count;
};
// Both vectors are filled from the effect's hooks and cleared in SetUp.
std::vector<recorded_part> parts;
std::vector<audio_area_descriptor> formats;

// Fills exactly its own slice with 0.25. That slice starts at float offset*2 and spans count*2
// floats, so a buffer of all zeros means this hook never ran.
void record_part(audio_effect*, audio_area* part, double time) {
    parts.push_back({time, part->offset, part->count});
    for (int i = 0; i < part->count * 2; ++i) part->buffer[(part->offset * 2) + i] = 0.25f;
}
// Forwards to audio_effect_set_format after recording, so the effect still takes the format it is
// sent.
void record_area(effect* self, void* descriptor) {
    auto* format = static_cast<audio_area_descriptor*>(descriptor);
    formats.push_back(*format);
    audio_effect_set_format(reinterpret_cast<audio_effect*>(self), format->sample_rate,
                            format->frames_per_buffer, format->channels);
}

class PortaudioDriver : public ::testing::Test {
  protected:
    // Points fake at this fixture's stream before the driver can call the api. A 300 ms wait limit
    // keeps the failing-stream cases short.
    void SetUp() override {
        fake = &stream;
        pan_portaudio_use_api(&fake_api);
        parts.clear();
        formats.clear();
        sound = audio_effect_instantiate(nullptr);
        sound->compute_part = record_part;
        sound->base.set_area = record_area;
        d = demo_instantiate(nullptr);
        d->frame_period = 20.0;
        d->audio_effect = &sound->base;
        driver = pan_portaudio_driver_instantiate(nullptr);
        driver->wait_limit_ms = 300;
    }
    // Resets the api to null after retiring, so later code does not reach a fake whose stream has
    // gone.
    void TearDown() override {
        object_retire(driver);
        object_retire(d);
        pan_portaudio_use_api(nullptr);
        fake = nullptr;
    }

    // When open fails this returns 0 without configuring the demo.
    int open_and_configure(int rate = 44100) {
        if (!driver->base.open(&driver->base, "any device", rate)) return 0;
        return driver->base.configure_demo(&driver->base, d);
    }

    fake_stream stream;
    audio_effect* sound = nullptr;
    demo* d = nullptr;
    pan_portaudio_driver* driver = nullptr;
};

}  // namespace

// One frame period is 44100 Hz × 20 ms = 882 frames, so two periods are 1764. At 48000 Hz that
// gives 1920, and at 10 ms it gives 2 × 441 = 882. The suggested latency is four buffers: 4 × 1764
// / 44100 = 0.16 s.
TEST_F(PortaudioDriver, OpensAStereoFloatStreamOfTwoFramePeriodsOnTheDefaultDevice) {
    struct RateCase {
        int rate;
        double frame_period;
        unsigned long frames;
    };
    for (const RateCase& c : {RateCase{44100, 20.0, 1764}, RateCase{48000, 20.0, 1920},
                              RateCase{44100, 10.0, 882}}) {
        SCOPED_TRACE(c.rate);
        // Resetting the struct keeps fake pointing at the same object.
        stream = fake_stream{};
        d->frame_period = c.frame_period;
        ASSERT_EQ(open_and_configure(c.rate), 1);
        EXPECT_EQ(stream.input, nullptr);
        EXPECT_EQ(stream.output.device, 3);
        EXPECT_EQ(stream.output.channelCount, 2);
        EXPECT_EQ(stream.output.sampleFormat, paFloat32);
        EXPECT_DOUBLE_EQ(stream.output.suggestedLatency, 4.0 * double(c.frames) / c.rate);
        EXPECT_EQ(stream.sample_rate, c.rate);
        EXPECT_EQ(stream.frames, c.frames);
        EXPECT_EQ(stream.flags, paNoFlag);
        EXPECT_EQ(stream.started, 1);
        // The demo takes the driver's rate; the buffer size is not known before a callback.
        EXPECT_EQ(d->sample_rate, c.rate);
        ASSERT_FALSE(formats.empty());
        EXPECT_EQ(formats[0].frames_per_buffer, 0);
        driver->base.close(&driver->base);
        EXPECT_EQ(stream.closed, 1);
        EXPECT_EQ(stream.terminated, 1);
        formats.clear();
    }
}

TEST_F(PortaudioDriver, BeforeTheClockStartsCallbacksPlaySilenceAndRecordTheirSize) {
    ASSERT_EQ(open_and_configure(), 1);
    stream.deliver(512);
    EXPECT_EQ(driver->base.get_frames_per_buffer(&driver->base), 512);
    stream.deliver(1764);
    EXPECT_EQ(driver->base.get_frames_per_buffer(&driver->base), 1764);
    // The 0.5 garbage was replaced by zeros, and the effect was never asked for sound.
    for (float sample : stream.buffer) ASSERT_EQ(sample, 0.0f);
    EXPECT_TRUE(parts.empty());
}

TEST_F(PortaudioDriver, TheFirstComputedBufferIsAtZeroAndStartReturnsWhenItIsHeard) {
    ASSERT_EQ(open_and_configure(), 1);
    formats.clear();
    driver->base.start(&driver->base);
    // The effect got the recorded size before the clock started.
    ASSERT_EQ(formats.size(), 1u);
    EXPECT_EQ(formats[0].sample_rate, 44100);
    EXPECT_EQ(formats[0].frames_per_buffer, 1764);
    EXPECT_EQ(formats[0].channels, 2);
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ(parts[0].time, 0.0);
    EXPECT_EQ(parts[0].count, 1764);
    // Start returned once the stream reached the first computed buffer.
    EXPECT_GE(stream.seconds * 1000.0, driver->start_time.load());
    const double t = driver->base.get_time(&driver->base);
    EXPECT_GE(t, 0.0);
    EXPECT_LT(t, 5.0);
    // Later buffers are computed for the time at which they are heard.
    const double before = stream.seconds;
    stream.deliver(1764);
    EXPECT_NEAR(parts.back().time, (before + stream.dac_ahead) * 1000.0 - driver->start_time.load(), 1e-9);
    // A second start does nothing.
    const size_t computed = parts.size();
    driver->base.start(&driver->base);
    EXPECT_EQ(parts.size(), computed);
}

// Of 2048, 1000 and 2048, only the first is larger than the current 1764. 1000 is smaller, and the
// second 2048 is equal, so there is one format.
TEST_F(PortaudioDriver, OnlyALargerBufferSendsANewFormat) {
    ASSERT_EQ(open_and_configure(), 1);
    driver->base.start(&driver->base);
    formats.clear();
    stream.deliver(2048);
    stream.deliver(1000);
    stream.deliver(2048);
    ASSERT_EQ(formats.size(), 1u);
    EXPECT_EQ(formats[0].frames_per_buffer, 2048);
    EXPECT_EQ(driver->base.get_frames_per_buffer(&driver->base), 2048);
}

TEST_F(PortaudioDriver, AnEffectSwitchedOffLeavesSilence) {
    ASSERT_EQ(open_and_configure(), 1);
    driver->base.start(&driver->base);
    sound->base.set_mode(&sound->base, EFFECT_MODE_OFF);
    stream.deliver(1764);
    // Zeros, rather than the effect's 0.25 or the fake's 0.5.
    for (float sample : stream.buffer) ASSERT_EQ(sample, 0.0f);
}

TEST_F(PortaudioDriver, GetTimeBeforeStartStartsTheClockAtTheStreamTime) {
    ASSERT_EQ(open_and_configure(), 1);
    EXPECT_EQ(driver->base.get_time(&driver->base), 0.0);
    EXPECT_EQ(driver->clock_started.load(), 1);
    // The first reading started the clock at the stream time, and the second reading moved the
    // stream on by 1 ms.
    EXPECT_NEAR(driver->base.get_time(&driver->base), 1.0, 1e-9);  // one reading later
}

TEST_F(PortaudioDriver, StopAbortsAndTheTimeFollowsTheStreamUntilClose) {
    ASSERT_EQ(open_and_configure(), 1);
    driver->base.start(&driver->base);
    driver->base.stop(&driver->base);
    EXPECT_EQ(stream.aborted, 1);
    const double t = driver->base.get_time(&driver->base);
    EXPECT_GT(driver->base.get_time(&driver->base), t);
    // A second stop does not abort again. The two closes below both return 1 but close and
    // terminate only once.
    driver->base.stop(&driver->base);
    EXPECT_EQ(stream.aborted, 1);
    EXPECT_EQ(driver->base.close(&driver->base), 1);
    EXPECT_EQ(driver->base.close(&driver->base), 1);
    EXPECT_EQ(stream.closed, 1);
    EXPECT_EQ(stream.terminated, 1);
}

TEST_F(PortaudioDriver, StreamsThatDoNotRunFailTheConfigurationInBoundedTime) {
    struct FailCase {
        const char* what;
        PaError open_result;
        PaError start_result;
        bool calls_back;
        bool time_moves;
    };
    const FailCase cases[] = {
        {"open fails", paDeviceUnavailable, paNoError, true, true},
        {"start fails", paNoError, paInternalError, true, true},
        {"no callbacks", paNoError, paNoError, false, true},
        {"time stands still", paNoError, paNoError, true, false},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.what);
        stream = fake_stream{};
        stream.open_result = c.open_result;
        stream.start_result = c.start_result;
        stream.calls_back = c.calls_back;
        stream.time_moves = c.time_moves;
        const double began = clock_get_time();
        EXPECT_EQ(open_and_configure(), 0);
        // clock_get_time differences are in milliseconds, so the whole failing configuration must
        // finish within 2 s of real time.
        EXPECT_LT(clock_get_time() - began, 2000.0);
        EXPECT_EQ(driver->stream_open, 0);
        // A stream that was opened is closed again; start then has nothing to wait for.
        EXPECT_EQ(stream.closed, c.open_result == paNoError ? 1 : 0);
        // A stream that failed leaves start nothing to wait on, and no part is computed.
        driver->base.start(&driver->base);
        EXPECT_TRUE(parts.empty());
    }
}

TEST_F(PortaudioDriver, OpenFailsWithoutAnOutputDevice) {
    // Built once from fake_api, with only the default output device replaced.
    static const pan_portaudio_api no_device = [] {
        pan_portaudio_api api = fake_api;
        api.default_output_device = [] { return PaDeviceIndex(paNoDevice); };
        return api;
    }();
    pan_portaudio_use_api(&no_device);
    EXPECT_EQ(driver->base.open(&driver->base, "default", 44100), 0);
}
