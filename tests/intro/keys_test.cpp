#include "intro/keys.h"

#include <gtest/gtest.h>

#include "intro/game.h"
#include "intro/levels.h"
#include "library/random.h"
#include "tests/intro/map_picture.h"

namespace {

struct Keys : testing::Test {
    quiet_game game;
    KeyLatches latches = {false, false, false};
    void key(int index, bool pressed) { intro_key_on(game.game, latches, index, pressed); }
    void tap(int index) {
        key(index, true);
        key(index, false);
    }
    // The screen a request asks for, or -1 without a request; clears it.
    int requested() {
        const int s = game->state_change_pending ? int(game->next_state) : -1;
        game->state_change_pending = false;
        return s;
    }
};

TEST_F(Keys, ScreensMoveOnByTheirOwnKeysOnly) {
    struct Case {
        unsigned state;
        int index;
        int requested;  // after a press and a release
    };
    const Case cases[] = {
        {0, KEY_LEFT, 1},  {0, KEY_ESCAPE, 1},       {0, KEY_LEFT_CONTROL, 1},
        {7, KEY_DOWN, 0},  {7, KEY_LEFT_ALT, 0},     {1, KEY_LEFT_CONTROL, 4},
        {1, KEY_LEFT, -1}, {1, KEY_ESCAPE, -1},      {4, KEY_LEFT_CONTROL, -1},
        {6, KEY_UP, -1},   {5, KEY_LEFT_CONTROL, -1}, {2, KEY_LEFT, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " key " << c.index);
        game->state = c.state;
        requested();
        tap(c.index);
        EXPECT_EQ(requested(), c.requested);
        EXPECT_EQ(game->state, c.state);  // only requested, never changed here
    }
}

TEST_F(Keys, LatchesAreArmedByAPressAndConsumedByItsRelease) {
    game->state = 0;
    requested();
    key(KEY_UP, false);  // a release without a press does nothing
    EXPECT_EQ(requested(), -1);
    // Left-control pressed on the title arms only the any-key latch: released on press start,
    // it does not start the game.
    key(KEY_LEFT_CONTROL, true);
    game->state = 1;
    key(KEY_LEFT_CONTROL, false);
    EXPECT_EQ(requested(), -1);
    EXPECT_TRUE(latches.any_key);
    // The any-key latch serves the title and the held game over together.
    game->state = 7;
    key(KEY_RIGHT, false);
    EXPECT_EQ(requested(), 0);
    EXPECT_FALSE(latches.any_key);
    // A second release finds the latch consumed.
    key(KEY_RIGHT, false);
    EXPECT_EQ(requested(), -1);
}

TEST_F(Keys, PlayKeysSteerAndAskForModes) {
    game->state = 5;
    MapGame::avatar_t& a = game->avatar;
    key(KEY_LEFT, true);
    key(KEY_DOWN, true);
    EXPECT_TRUE(a.keys[0]);
    EXPECT_TRUE(a.keys[3]);
    key(KEY_LEFT, false);
    EXPECT_FALSE(a.keys[0]);

    // Left-control needs the challenge target touched; left-alt a mode other than the dash.
    struct Case {
        int index;
        int mode;
        bool on_spot;
        bool request;
        int requested_mode;
    };
    const Case cases[] = {
        {KEY_LEFT_CONTROL, 0, false, false, 0}, {KEY_LEFT_CONTROL, 0, true, true, 2},
        {KEY_LEFT_CONTROL, 1, true, true, 2},   {KEY_LEFT_CONTROL, 2, true, false, 0},
        {KEY_LEFT_ALT, 0, false, true, 1},      {KEY_LEFT_ALT, 1, false, false, 0},
        {KEY_ESCAPE, 0, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.index << " mode " << c.mode);
        a.mode = c.mode;
        a.on_spot = c.on_spot;
        a.mode_request = false;
        a.requested_mode = 0;
        tap(c.index);
        EXPECT_EQ(a.mode_request, c.request);
        EXPECT_EQ(a.requested_mode, c.requested_mode);
    }
}

TEST_F(Keys, TheChallengeCountsEachLeftControlPressOnce) {
    game->state = 5;
    game->challenge_active = true;
    game->press_count = 0;
    const double times[] = {100.0, 350.0, 500.0};
    for (double t : times) {
        game->challenge_elapsed = t;
        key(KEY_LEFT_CONTROL, true);
        key(KEY_LEFT_CONTROL, true);  // the key held down repeats: still one press
        key(KEY_LEFT_CONTROL, false);
    }
    EXPECT_EQ(game->press_count, 3u);
    EXPECT_EQ(game->last_interval, 150.0);
    EXPECT_EQ(game->last_two_intervals, 400.0);
    EXPECT_EQ(game->last_press_time, 500.0);
    // Other keys are ignored while the challenge runs.
    key(KEY_LEFT, true);
    EXPECT_FALSE(game->avatar.keys[0]);
}

TEST_F(Keys, StartOfPlayResetsTheGameAndReleasesWhatItDrops) {
    // A game in progress: level 2 with its agents, pick-ups, a challenge.
    random_seed(21);
    game->next_level = 2;
    MapGame::reset_level(game.game);
    for (AgentGroup& g : game->agent_groups) AgentGroup::steer(g, *game);  // queues made
    for (int v = 0; v < 3; ++v) List<int>::insert(game->avatar.picked, v);
    game->clock = 1234.0;
    game->avatar.mode = 1;
    game->avatar.on_spot = true;
    game->avatar.keys[1] = game->avatar.facing[2] = true;
    game->challenge_active = true;
    game->view_x = 3.0f;

    game->state = 1;
    tap(KEY_LEFT_CONTROL);
    EXPECT_EQ(requested(), 4);
    const MapGame::avatar_t& a = game->avatar;
    EXPECT_EQ(game->clock, 0.0);
    EXPECT_EQ(game->level, 0);
    EXPECT_EQ(game->next_level, 0);
    EXPECT_TRUE(game->reset_pending);
    EXPECT_TRUE(a.present);
    EXPECT_EQ(a.x, 0.0f);
    EXPECT_EQ(a.y, 14.0f);
    EXPECT_EQ(a.box.left, -0.02f);
    EXPECT_EQ(a.box.right, 0.02f);
    EXPECT_EQ(a.box.top, 0.0225f);
    EXPECT_EQ(a.box.bottom, -0.0225f);
    EXPECT_EQ(a.picked, nullptr);  // released: the sanitized build sees no leak
    EXPECT_EQ(a.last_pickup, -1e20);
    EXPECT_EQ(a.door_time, -1e20);
    EXPECT_EQ(a.spot_time, -1e20);
    EXPECT_EQ(a.mode, 0);
    EXPECT_FALSE(a.on_spot);
    EXPECT_FALSE(a.keys[1]);
    EXPECT_FALSE(a.facing[2]);
    EXPECT_EQ(game->view_x, 0.0f);
    EXPECT_FALSE(game->challenge_active);
    for (const MapGame::object_slot_t& slot : game->objects)
        for (bool p : slot.present) EXPECT_FALSE(p);
    for (const AgentGroup& g : game->agent_groups)
        for (int i = 0; i < 4; ++i) {
            EXPECT_FALSE(g.present[i]);
            EXPECT_EQ(g.actions[i], nullptr);
            EXPECT_EQ(g.current_action[i], nullptr);
            EXPECT_EQ(g.sought[i], nullptr);
            EXPECT_EQ(g.impatience[i], 1.0f);
            EXPECT_EQ(g.view_half_angle[i], 1.0471976f);
        }
}

TEST_F(Keys, TheStartScanFindsTheFirstOpenPositionFromTheBottomRow) {
    struct Case {
        std::vector<std::string> rows;
        float x, y;
    };
    const Case cases[] = {
        {{"....", "###."}, 3, 0},
        {{"#.##", "####"}, 1, 1},
        {{"##", "##"}, 0, 0},  // none: the avatar stays at (0, 0)
    };
    game->scan_for_start = 1;
    for (const Case& c : cases) {
        map_picture p(c.rows);
        ASSERT_TRUE(game->walls.load(*p.picture));
        intro_start_play(game.game);
        EXPECT_EQ(game->avatar.x, c.x);
        EXPECT_EQ(game->avatar.y, c.y);
    }
    game->walls.release();  // an empty map: no position either
    intro_start_play(game.game);
    EXPECT_EQ(game->avatar.x, 0.0f);
    EXPECT_EQ(game->avatar.y, 0.0f);
}

TEST(KeysWithoutARecord, AreIgnored) {
    ASSERT_EQ(intro_game, nullptr);
    intro_key(KEY_LEFT, true);  // nothing to act on, nothing armed
    EXPECT_FALSE(intro_key_latches.any_key);
}

}  // namespace
