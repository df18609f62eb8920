// ctest-labels: display
// The screen state machine: clear colours by screen and time, requests installed at the next
// frame, the click-buffer flips and the hand-over to the game step.
#include "intro/screens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "intro/game.h"
#include "tests/intro/gl_window.h"

namespace {

auto* const window = gl_window();

// The clear colour, read at a corner the centred texts never reach.
uint32_t corner() { return pixel_at(1, 1) & 0xFFFFFFu; }
// Packs a colour as 0xRRGGBB, which matches corner() with its alpha masked off. For example,
// rgb(255, 128, 128) is 0xFF8080.
uint32_t rgb(int r, int g, int b) { return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }
int green(uint32_t p) { return int(p >> 8 & 0xFF); }

// Swaps the game step for a recorder in SetUp, and TearDown puts MapGame::step back so later tests
// run the real step.
struct Screens : ::testing::Test {
    std::unique_ptr<MapGame> game = std::make_unique<MapGame>();
    // Every call of the game step: the screen time and the buffer handed to it.
    struct Step {
        double t;
        ClickEventBuffer* clicks;
        uint8_t selector;
    };
    // These are static because the recording lambda has no captures, which lets it be stored where
    // MapGame::step goes. SetUp clears them before each test.
    static inline std::vector<Step> steps;
    // A value of -1 means the recorder leaves the level, or the request, untouched.
    static inline int level_after_step = -1;
    static inline int request_in_step = -1;

    void SetUp() override {
        reset_gl();
        steps.clear();
        level_after_step = -1;
        request_in_step = -1;
        intro_play_step = [](MapGame* g, double t, ClickEventBuffer* clicks) {
            steps.push_back({t, clicks, g->click_selector.load()});
            // Adding one time means a count of 1 afterwards shows that the buffer was emptied
            // before the step.
            clicks->data[clicks->count++] = t;
            if (request_in_step >= 0) intro_request_screen(g, unsigned(request_in_step));
            if (level_after_step >= 0) g->level = level_after_step;
        };
    }
    void TearDown() override { intro_play_step = MapGame::step; }

    // Installs screen s at `start` with one frame there.
    void enter(unsigned s, double start) {
        // A request takes effect only when a frame runs, so the frame is needed before state
        // matches.
        intro_request_screen(game.get(), s);
        intro_frame_at(game.get(), start);
        ASSERT_EQ(game->state, s);
    }
};

TEST_F(Screens, WithoutARecordTheFrameOnlyClearsToWhite) {
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // With a null record, the only effect is a white clear.
    intro_frame_at(nullptr, 123.0);
    EXPECT_EQ(corner(), rgb(255, 255, 255));
}

TEST_F(Screens, ClearColoursFollowTheScreenAndItsTime) {
    struct Case {
        unsigned state;
        double t;
        uint32_t colour;
        int tolerance;  // in green (= blue) steps
    };
    // The title fades from white to red over 1000 ms, so its green is 128 at 500. Press start
    // shades 255 * 0.39, giving about 99. State number 2 clears to white.
    const Case cases[] = {
        {SCREEN_TITLE, 0.0, rgb(255, 255, 255), 0},    {SCREEN_TITLE, 500.0, rgb(255, 128, 128), 1},
        {SCREEN_TITLE, 1000.0, rgb(255, 0, 0), 0},     {SCREEN_PRESS_START, 0.0, rgb(255, 99, 99), 1},
        {SCREEN_PRESS_START, 495.0, rgb(255, 0, 0), 0}, {SCREEN_PRESS_START, 990.0, rgb(255, 99, 99), 1},
        {SCREEN_PRE_ROLL, 300.0, rgb(0, 0, 0), 0},     {SCREEN_PLAY, 300.0, rgb(0, 0, 0), 0},
        {SCREEN_GAME_OVER, 300.0, rgb(0, 255, 0), 0},  {SCREEN_GAME_OVER_HELD, 300.0, rgb(0, 255, 0), 0},
        {2, 300.0, rgb(255, 255, 255), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "state " << c.state << " at " << c.t);
        game = std::make_unique<MapGame>();
        enter(c.state, 1000.0);
        intro_frame_at(game.get(), 1000.0 + c.t);
        const uint32_t p = corner();
        EXPECT_EQ(p & 0xFF0000u, c.colour & 0xFF0000u);
        EXPECT_NEAR(green(p), green(c.colour), c.tolerance);
        // Blue must equal the green read back when the expected blue is nonzero, and must be 0
        // otherwise.
        EXPECT_EQ(p & 0xFFu, c.colour & 0xFFu ? uint32_t(green(p)) : 0u);
    }
}

TEST_F(Screens, ThePressStartPulseRepeatsEvery990Ms) {
    // The pulse peaks at 0.39, is 0 at half its 990 ms period, and is a quarter of its peak at
    // 247.5 ms.
    EXPECT_FLOAT_EQ(intro_press_start_shade(0.0), 0.39f);
    EXPECT_NEAR(intro_press_start_shade(990.0 * 7), 0.39, 1e-4);
    EXPECT_NEAR(intro_press_start_shade(495.0), 0.0, 1e-6);
    EXPECT_NEAR(intro_press_start_shade(247.5), 0.39 * 0.25, 1e-3);
    EXPECT_FLOAT_EQ(intro_title_shade(500.0), 0.5f);
}

TEST_F(Screens, TimedScreensRequestTheirSuccessorAtTheNextFrame) {
    struct Case {
        unsigned state;
        double quiet_t, leave_t;  // the last time with no request, the first time with one
        unsigned next;
    };
    const Case cases[] = {
        {SCREEN_TITLE, 999.0, 1000.0, SCREEN_PRESS_START},
        {SCREEN_PRE_ROLL, 1000.0, 1000.5, SCREEN_PLAY},
        {SCREEN_GAME_OVER, 1000.0, 1000.5, SCREEN_GAME_OVER_HELD},
        {SCREEN_GAME_OVER_HELD, 5000.0, 5000.5, SCREEN_TITLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "state " << c.state);
        game = std::make_unique<MapGame>();
        enter(c.state, 100.0);
        intro_frame_at(game.get(), 100.0 + c.quiet_t);
        EXPECT_FALSE(game->state_change_pending);
        intro_frame_at(game.get(), 100.0 + c.leave_t);
        EXPECT_TRUE(game->state_change_pending);
        EXPECT_EQ(game->state, c.state) << "a request waits for the next frame";
        // Installing takes the time of the frame that installs it, not the time of the request.
        intro_frame_at(game.get(), 200.0 + c.leave_t);
        EXPECT_EQ(game->state, c.next);
        EXPECT_EQ(game->state_start, 200.0 + c.leave_t);
    }
    // Press start waits for the key.
    enter(SCREEN_PRESS_START, 0.0);
    intro_frame_at(game.get(), 100000.0);
    EXPECT_FALSE(game->state_change_pending);
}

TEST_F(Screens, AClockReadingThatIsNoNumberInstallsNothingAndThePreRollStillEnds) {
    // Each non-finite reading must leave both the pending request and state_start as they were.
    for (const double reading : {NAN, INFINITY, -INFINITY}) {
        SCOPED_TRACE(reading);
        game = std::make_unique<MapGame>();
        enter(SCREEN_PRESS_START, 0.0);
        intro_request_screen(game.get(), SCREEN_PRE_ROLL);  // as the start key asks
        intro_frame_at(game.get(), reading);
        EXPECT_TRUE(game->state_change_pending) << "the change waits for a real time";
        EXPECT_EQ(game->state_start, 0.0);
        intro_frame_at(game.get(), 100.0);
        EXPECT_EQ(game->state, SCREEN_PRE_ROLL);
        EXPECT_EQ(game->state_start, 100.0);
        // 1100 is exactly 1000 ms after the pre-roll's start, at 100, so no request is made yet.
        // The request comes at 1100.5 and the frame at 1120 installs play.
        intro_frame_at(game.get(), 1100.0);
        EXPECT_FALSE(game->state_change_pending) << "a second from its own start";
        intro_frame_at(game.get(), 1100.5);
        intro_frame_at(game.get(), 1120.0);
        EXPECT_EQ(game->state, SCREEN_PLAY);
    }
}

TEST_F(Screens, ALaterRequestReplacesAnEarlierOneAndInstallingMovesTheAudioBase) {
    intro_frame_at(game.get(), 50.0);  // the record's own request: the title
    EXPECT_EQ(game->state, SCREEN_TITLE);
    // Installing a screen copies audio_samples into audio_base.
    game->audio_samples.store(4410.0);
    intro_request_screen(game.get(), SCREEN_GAME_OVER);
    // The second request replaces the first before any frame runs.
    intro_request_screen(game.get(), SCREEN_PRE_ROLL);
    intro_frame_at(game.get(), 60.0);
    EXPECT_EQ(game->state, SCREEN_PRE_ROLL);
    EXPECT_EQ(game->audio_base.load(), 4410.0);
}

TEST_F(Screens, PlayHandsTheStepTheBufferTheAudioSideNoLongerReads) {
    enter(SCREEN_PRE_ROLL, 0.0);
    // The pre-roll flips the selector each frame without calling the step or writing any clicks.
    const uint8_t before = game->click_selector.load();
    intro_frame_at(game.get(), 20.0);
    EXPECT_NE(game->click_selector.load(), before) << "the pre-roll flips every frame";
    EXPECT_EQ(game->click_buffers[0].count + game->click_buffers[1].count, 0u);
    EXPECT_TRUE(steps.empty());

    enter(SCREEN_PLAY, 1000.0);
    // Play steps once in the frame that installs it and once at 1040. Times are given from
    // state_start, so they are 0 and 40. Each step gets the buffer the selector does not point at,
    // and successive steps get different buffers.
    intro_frame_at(game.get(), 1040.0);
    ASSERT_EQ(steps.size(), 2u);
    for (const Step& s : steps) {
        EXPECT_EQ(s.clicks, game->click_buffer_ptrs[1 - s.selector]);
        EXPECT_EQ(s.clicks->count, 1u) << "emptied before the step";
    }
    EXPECT_EQ(steps[0].t, 0.0);
    EXPECT_EQ(steps[1].t, 40.0);
    EXPECT_NE(steps[0].clicks, steps[1].clicks);
}

TEST_F(Screens, LevelFourAfterTheStepLeadsToTheGameOver) {
    enter(SCREEN_PLAY, 0.0);
    level_after_step = 4;
    request_in_step = SCREEN_TITLE;  // replaced by the game over the same frame
    intro_frame_at(game.get(), 20.0);
    // The game over is requested during this frame and installed at the next one.
    EXPECT_EQ(game->state, SCREEN_PLAY);
    intro_frame_at(game.get(), 40.0);
    EXPECT_EQ(game->state, SCREEN_GAME_OVER);
    EXPECT_EQ(corner(), rgb(0, 255, 0));
    // A pre-roll that meets level 4 goes straight to the game over too.
    enter(SCREEN_PRE_ROLL, 100.0);
    intro_frame_at(game.get(), 120.0);
    // Here the game over is only pending in next_state and not yet installed.
    EXPECT_EQ(game->next_state, SCREEN_GAME_OVER);
}

}  // namespace
