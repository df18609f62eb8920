// ctest-labels: threads
// The click bursts rendered into audio parts, and the click-buffer hand-off between a frame
// thread and an audio thread.
#include "intro/clicks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "intro/game.h"
#include "intros/system/demo-main.h"

namespace {

constexpr unsigned part_frames = 4410;  // 100 ms at 44100 Hz
constexpr double frames_per_ms = 44.1;
const double k = std::exp(std::log(0.01) / 4410.0);  // the envelope's factor per frame

struct Clicks : ::testing::Test {
    std::unique_ptr<MapGame> game = std::make_unique<MapGame>();
    std::vector<float> samples = std::vector<float>(2 * part_frames, -1.0f);

    void SetUp() override { intro_reset_production_values(); }
    void give(std::initializer_list<double> times) {
        ClickEventBuffer* b = game->click_buffer_ptrs[game->click_selector.load()];
        for (double t : times) b->data[b->count++] = t;
    }
    void render() { intro_render_clicks_on(game.get(), samples.data(), part_frames); }
    float frame(unsigned j) const { return std::max(samples[2 * j], samples[2 * j + 1]); }
    // The envelope of a burst at time f (ms) at frame j of a part starting at 0.
    static double bound(double f, unsigned j) {
        const double l = std::trunc(f * frames_per_ms);
        return 0.65 * std::pow(k, std::fabs(double(j) - l - 20.0)) * 1.0001 + 1e-7;
    }
};

TEST_F(Clicks, AnEmptyBufferOrNoRecordGivesSilenceAndCountsTheFrames) {
    render();
    for (float s : samples) ASSERT_EQ(s, 0.0f);
    EXPECT_EQ(game->audio_samples.load(), double(part_frames));
    render();
    EXPECT_EQ(game->audio_samples.load(), 2.0 * part_frames);

    std::fill(samples.begin(), samples.end(), -1.0f);
    intro_render_clicks_on(nullptr, samples.data(), part_frames);
    for (float s : samples) ASSERT_EQ(s, 0.0f);
}

TEST_F(Clicks, BurstsFollowTheirWindowAndEnvelope) {
    struct Case {
        const char* what;
        double time;
        unsigned first, end;  // frames that may sound; all others are 0
    };
    const Case cases[] = {
        {"at the part's start: peak at frame 20, 50 ms long", 0.0, 0, 2205},
        {"30 ms before: continued for 20 ms", -30.0, 0, 882},
        {"in the part", 40.0, 1764, 3969},
        {"60 ms before: ignored", -60.0, 0, 0},
        {"after the part's end: ignored", 101.0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game = std::make_unique<MapGame>();
        give({c.time});
        render();
        EXPECT_EQ(game->click_buffer_ptrs[0]->count, 0u) << "the times are consumed";
        double peak = 0.0;
        unsigned sounding = 0;
        for (unsigned j = 0; j < part_frames; ++j) {
            for (int ch = 0; ch < 2; ++ch) {
                const float s = samples[2 * j + ch];
                ASSERT_GE(s, 0.0f) << j;
                if (j < c.first || j >= c.end) {
                    ASSERT_EQ(s, 0.0f) << j;
                } else {
                    ASSERT_LE(s, bound(c.time, j)) << j;
                    sounding += s > 0.0f;
                }
                peak = std::max(peak, double(s));
            }
        }
        EXPECT_LE(peak, 0.65);
        // Noise under the envelope: nearly every frame of the window sounds.
        EXPECT_GE(sounding, (c.end - c.first) * 2 * 9 / 10);
    }
}

TEST_F(Clicks, ThePeakIsNearTheFullAmplitudeTwentyFramesAfterTheClick) {
    // Over many bursts the loudest sample at frame 20 comes close to 0.65.
    double loudest = 0.0;
    for (int i = 0; i < 200; ++i) {
        game = std::make_unique<MapGame>();
        give({0.0});
        render();
        loudest = std::max(loudest, double(frame(20)));
        ASSERT_LE(frame(20), 0.65f);
    }
    EXPECT_GT(loudest, 0.6);
}

TEST_F(Clicks, TheLaterTimeInBufferOrderWinsWhereBurstsOverlap) {
    // Bursts at 0 and 10 ms overlap from frame 441 to 2205. Where the burst at 10 ms wrote
    // last, samples near its peak (frame 461) rise above the envelope of the burst at 0.
    auto above_first = [&] {
        unsigned n = 0;
        for (unsigned j = 441; j < 2205; ++j) n += frame(j) > bound(0.0, j);
        return n;
    };
    give({10.0, 0.0});
    render();
    EXPECT_EQ(above_first(), 0u);
    for (unsigned j = 2205; j < 2646; ++j) ASSERT_LE(frame(j), bound(10.0, j));

    game = std::make_unique<MapGame>();
    give({0.0, 10.0});
    render();
    EXPECT_GT(above_first(), 100u);
}

TEST_F(Clicks, ABurstContinuesIntoTheNextPartWhenItsTimeComesAgain) {
    constexpr unsigned n = 1764;  // 40 ms parts
    give({0.0});
    intro_render_clicks_on(game.get(), samples.data(), n);
    give({0.0});
    intro_render_clicks_on(game.get(), samples.data(), n);
    // Second part starts at 40 ms: 10 ms of the burst are left.
    unsigned sounding = 0;
    for (unsigned j = 0; j < n; ++j) {
        if (j >= 441) {
            ASSERT_EQ(frame(j), 0.0f) << j;
        }
        sounding += frame(j) > 0.0f;
    }
    EXPECT_GT(sounding, 400u);
}

TEST_F(Clicks, TimesCountFromTheScreensAudioBaseAtTheFormatsRateForAnyScreenAge) {
    struct Case {
        const char* what;
        int rate;
        double base, age;  // frames: the screen began at base, age frames ago
        double time;       // the click time (ms since the screen began): the part's start
    };
    const Case cases[] = {
        {"one second at 48 kHz", 48000, 480.0, 48000.0, 1000.0},
        // Press start left overnight: more frames than an int holds.
        {"13.9 hours at 44.1 kHz", 44100, 1000.0, 2205000000.0, 50000000.0},
        {"27.8 hours at 44.1 kHz", 44100, 0.0, 4410000000.0, 100000000.0},
    };
    audio_effect* effect = &intro_audio_effect_instantiate(nullptr)->base;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game = std::make_unique<MapGame>();
        effect->set_format(effect, c.rate, 1024, 2);
        game->audio_samples.store(c.base + c.age);
        game->audio_base.store(c.base);
        give({c.time});
        render();
        const unsigned window = unsigned(c.rate / 20);  // 50 ms
        EXPECT_GT(frame(20), 0.0f) << "the burst peaks 20 frames into the part";
        EXPECT_EQ(frame(window), 0.0f) << "the window ends 50 ms after the click";
        EXPECT_GT(frame(window - 1) + frame(window - 2) + frame(window - 3), 0.0f);
        EXPECT_EQ(game->audio_frames.load(), 1024);
        EXPECT_EQ(game->audio_samples.load(), c.base + c.age + part_frames);
    }
}

// A frame thread flips and refills the buffers while an audio thread renders parts: every
// part the audio side renders is a whole buffer (no torn count), and the race detector sees
// no conflicting access.
TEST(ClickHandOff, FrameAndAudioThreadsNeverShareABuffer) {
    auto game = std::make_unique<MapGame>();
    std::atomic<bool> done{false};
    std::atomic<unsigned> parts{0};
    std::thread audio([&] {
        std::vector<float> part(2 * 256);
        while (!done.load()) {
            intro_render_clicks_on(game.get(), part.data(), 256);
            for (float s : part) ASSERT_GE(s, 0.0f);
            parts.fetch_add(1);
        }
    });
    const unsigned frames = 3000;
    for (unsigned i = 0; i < frames; ++i) {
        ClickEventBuffer* b = intro_clicks_flip(game.get());
        b->count = 0;
        for (unsigned t = 0; t < 200; ++t) b->data[b->count++] = double(i % 50);
        // Give the audio side a chance to read between frames on a loaded machine.
        if (i % 16 == 0) std::this_thread::yield();
    }
    // Some parts are rendered after the last frame, so the audio side surely ran.
    const unsigned seen = parts.load();
    while (parts.load() < seen + 2) std::this_thread::yield();
    done.store(true);
    audio.join();
    EXPECT_GT(parts.load(), 2u);
}

}  // namespace
