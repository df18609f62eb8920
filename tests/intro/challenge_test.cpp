// ctest-labels: display
// The key-press challenge: its start, the two phases and their frames at the edges, the rate
// over three presses, the samples and the best rate, what is drawn in each phase, and the end.
#include "intro/challenge.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "intro/game.h"
#include "intro/keys.h"
#include "intro/levels.h"
#include "tests/intro/map_picture.h"
#include "tests/intro/play_window.h"

namespace {

// Calls play_window once at static initialisation, so a window exists before any test draws; the
// pointer itself is never read.
[[maybe_unused]] auto* const window = play_window();

// The clock is set to 4000 before challenge_start, so phase 1 begins at 4000, as the first test
// checks.
struct Challenge : testing::Test {
    quiet_game game;

    void SetUp() override {
        intro_start_play(game.game);
        game->clock = 4000;
        challenge_start(game.game);
    }
    // Into phase 2 with its start at game clock 10000.
    void counting() {
        game->challenge_phase = 2;
        game->challenge_phase_start = 10000;
    }
    // The elapsed phase time is set before the press is counted, so the press is recorded at that
    // time.
    void press_at(double elapsed) {
        game->challenge_elapsed = elapsed;
        intro_count_press(game.game);
    }
    struct Drawn {
        bool texts = false;    // anything lit below y = 0.3
        bool numbers = false;  // anything lit above y = 0.5 (the rates' row)
    };
    // One frame at phase time t of a phase that began at `phase_start`.
    Drawn frame_at(double t) {
        // The clock becomes phase start + t, so t is phase time. challenge_frame may move to the
        // next phase and reset its start to this clock.
        game->clock = game->challenge_phase_start + t;
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        challenge_frame(game.game);
        const std::vector<uint32_t> pixels =
            read_framebuffer(PlayWindow::width, PlayWindow::height);
        Drawn d;
        for (int row = 0; row < PlayWindow::height; ++row) {
            // Maps each row's centre to a y running from near +1 at row 0 to near -1 at the last
            // row. Pixels between 0.3 and 0.5 set neither flag.
            const float y = 1.0f - 2.0f * (float(row) + 0.5f) / PlayWindow::height;
            for (int x = 0; x < PlayWindow::width; ++x) {
                // Ignores the highest byte, so a pixel counts as lit when any of the other three
                // bytes is non-zero.
                if ((pixels[size_t(row) * PlayWindow::width + size_t(x)] & 0xFFFFFF) == 0) continue;
                if (y < 0.3f) d.texts = true;
                if (y > 0.5f) d.numbers = true;
            }
        }
        return d;
    }
};

TEST_F(Challenge, StartClearsEverythingAndAnnouncesForTwoSeconds) {
    EXPECT_TRUE(game->challenge_active);
    EXPECT_EQ(game->challenge_phase, 1);
    EXPECT_EQ(game->challenge_phase_start, 4000.0);
    EXPECT_EQ(game->press_count, 0u);
    EXPECT_EQ(game->best_rate, 0.0);
    Drawn d = frame_at(2000);
    EXPECT_TRUE(d.texts) << "t = 2000 still shows the announcement";
    EXPECT_FALSE(d.numbers);
    EXPECT_EQ(game->challenge_phase, 1);
    // Phase 2 starts on the frame at t = 2001, so its start is 4000 + 2001 = 6001.
    d = frame_at(2001);
    EXPECT_FALSE(d.texts) << "the frame that starts the counting draws nothing";
    EXPECT_EQ(game->challenge_phase, 2);
    EXPECT_EQ(game->challenge_phase_start, 6001.0);
}

TEST_F(Challenge, RateOverThreePressesAndItsSamples) {
    counting();
    for (double p : {100.0, 350.0, 500.0}) press_at(p);
    Drawn d = frame_at(600);
    EXPECT_TRUE(d.texts);
    EXPECT_TRUE(d.numbers);
    // The rate runs from the oldest of the three presses to the frame: at 600, 3000 / (600 - 100)
    // = 6.
    EXPECT_DOUBLE_EQ(game->max_rate, 6.0);  // 3000 / (400 + 100)
    EXPECT_DOUBLE_EQ(game->sampled_rate, 6.0);
    EXPECT_EQ(game->sample_time, 600.0);
    EXPECT_DOUBLE_EQ(game->best_rate, 6.0);
    EXPECT_EQ(game->challenge_elapsed, 600.0);
    // A new sample needs more than 1000 after the last one, so 1600 - 600 = 1000 is not enough. At
    // 1601 the sample is 3000 / (1601 - 100), while the best and max rates keep 6.
    frame_at(1600);  // not yet a second after the sample
    EXPECT_EQ(game->sample_time, 600.0);
    frame_at(1601);
    EXPECT_EQ(game->sample_time, 1601.0);
    EXPECT_DOUBLE_EQ(game->sampled_rate, 3000.0 / 1501.0);
    EXPECT_DOUBLE_EQ(game->best_rate, 6.0);
    EXPECT_DOUBLE_EQ(game->max_rate, 6.0);
}

TEST_F(Challenge, TooFewIntervalsShowNoNumbers) {
    struct Case {
        const char* name;
        std::vector<double> phase1, phase2;
        double t;
        bool numbers;
        double rate;
    } cases[] = {
        {"only in phase 1", {0, 0, 0, 0}, {}, 700, false, 0},
        {"exactly two", {}, {100, 300}, 700, false, 0},
        {"three in phase 1, one at 500", {0, 0, 0}, {500}, 500, true, 6.0},
    };
    // challenge_start clears the press count and best rate, so each case starts fresh. In the
    // third case the phase-1 presses at 0 count with the one at 500: 3000 / (500 - 0) = 6.
    for (const Case& c : cases) {
        challenge_start(game.game);
        for (double p : c.phase1) press_at(p);
        counting();
        for (double p : c.phase2) press_at(p);
        const Drawn d = frame_at(c.t);
        EXPECT_EQ(d.numbers, c.numbers) << c.name;
        EXPECT_TRUE(d.texts) << c.name;
        EXPECT_DOUBLE_EQ(game->best_rate, c.rate) << c.name;
    }
}

TEST_F(Challenge, EndsOnTheFrameAfterTenSecondsOfCounting) {
    MapGame::object_slot_t& slot = game->objects[3];
    slot.present[1] = true;
    slot.kind[1] = OBJECT_CHALLENGE_TARGET;
    slot.present[2] = true;
    slot.kind[2] = OBJECT_DOOR;
    game->avatar.on_spot = true;
    game->avatar.mode = 2;
    counting();
    for (double p : {100.0, 350.0, 500.0}) press_at(p);
    Drawn d = frame_at(9999);
    EXPECT_FALSE(game->challenge_over);
    // At exactly 10000 of counting the challenge is marked over, but it stays active and still
    // draws.
    d = frame_at(10000);
    EXPECT_TRUE(d.texts && d.numbers) << "the last counting frame still draws";
    EXPECT_TRUE(game->challenge_over);
    EXPECT_TRUE(game->challenge_active);
    const double score = game->best_rate;
    // One 20 ms frame later the challenge ends. Nothing is drawn, avatar mode 0 is requested, the
    // challenge target is removed but the door stays, on_spot is cleared and the best rate is
    // kept.
    d = frame_at(10020);
    EXPECT_FALSE(d.texts || d.numbers);
    EXPECT_FALSE(game->challenge_active);
    EXPECT_TRUE(game->avatar.mode_request);
    EXPECT_EQ(game->avatar.requested_mode, 0);
    EXPECT_FALSE(slot.present[1]) << "the target goes";
    EXPECT_TRUE(slot.present[2]);
    EXPECT_FALSE(game->avatar.on_spot) << "no second challenge from a late press";
    EXPECT_EQ(game->best_rate, score);
}

}  // namespace
