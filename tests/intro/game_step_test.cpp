// ctest-labels: display
// The game step: fixed steps and their lag rules, the key force and drag, the dash windows,
// the view centre, contacts with items, flies, doors, blocks and the challenge target, the
// level bookkeeping, and the challenge's end keeping its score.
#include <gtest/gtest.h>

#include <cmath>

#include "intro/challenge.h"
#include "intro/game.h"
#include "intro/keys.h"
#include "intro/levels.h"
#include "tests/intro/gl_window.h"
#include "tests/intro/map_picture.h"

namespace {

[[maybe_unused]] auto* const window = gl_window();

// A game in play on an all-floor 8 x 8 map, the avatar at (4, 4), no objects.
struct Step : testing::Test {
    quiet_game game;
    MapGame::avatar_t& a = game->avatar;
    ClickEventBuffer& clicks = game->click_buffers[1];

    void SetUp() override {
        reset_gl();
        map_picture open(std::vector<std::string>(8, "........"));
        ASSERT_TRUE(game->walls.load(*open.picture));
        intro_start_play(game.game);
        game->state = 5;
        game->reset_pending = false;
        game->level = 1;
        a.x = a.y = 4.0f;
        game->view_x = game->view_y = 4.0f;
    }
    void step(double elapsed) {
        clicks.count = 0;
        MapGame::step(game.game, elapsed, &clicks);
    }
    // Puts an object into sub-object `number` at (x, y) with a box of half-size h.
    void put(unsigned number, int32_t kind, float x, float y, float h = 0.025f, int value = 0,
             int link = 0) {
        MapGame::object_slot_t& s = game->objects[number / 4];
        const unsigned k = number % 4;
        s.present[k] = true;
        s.kind[k] = kind;
        s.representation[k] = kind == OBJECT_DOOR ? REPRESENTATION_DOOR : REPRESENTATION_ITEM;
        s.value[k] = value;
        s.link[k] = link;
        s.box[k] = GenericAlignedBox<float>(-h, h, h, -h);
        s.position[k] = {x, y};
    }
    bool present(unsigned number) { return game->objects[number / 4].present[number % 4]; }
    void key(int index, bool down) { intro_key_on(game.game, latches, index, down); }
    KeyLatches latches{};
};

TEST_F(Step, FixedStepsCatchUpFourAtATimeAndSnapOnALargeLag) {
    put(80, OBJECT_ITEM, 0.5f, 0.5f);  // keeps the level open
    struct Case {
        double clock, elapsed, after;
    } cases[] = {
        {0, 150, 80},    // four steps ...
        {80, 150, 140},  // ... and three more in the next call
        {0, 160, 160},   // eight steps behind: the clock jumps, nothing moves
        {0, 15, 0},      // not a whole step yet
        {500, 300, 300}, // far ahead of elapsed: back to it
    };
    for (const Case& c : cases) {
        game->clock = c.clock;
        a.x = 4.0f;
        a.velocity = {1e-3f, 0.0f};
        a.acceleration = {0.0f, 0.0f};
        step(c.elapsed);
        EXPECT_DOUBLE_EQ(game->clock, c.after) << c.clock << " -> " << c.elapsed;
        const bool stepped = c.after > c.clock && c.elapsed - c.clock < 160;
        EXPECT_EQ(a.x > 4.0f, stepped) << c.clock << " -> " << c.elapsed;
    }
}

TEST_F(Step, KeyForceDragAndTerminalSpeed) {
    put(80, OBJECT_ITEM, 0.5f, 0.5f);
    key(KEY_RIGHT, true);
    step(0);
    EXPECT_FLOAT_EQ(a.force.x, 3e-6f);  // k = 9e-6, divided by 3, at rest (no drag)
    EXPECT_EQ(a.force.y, 0.0f);
    EXPECT_TRUE(a.facing[1]);
    double t = 0;
    for (int i = 0; i < 500; ++i) step(t += 20);
    EXPECT_NEAR(a.velocity.x, 9e-6 / 0.035, 2e-6);  // about 2.57e-4 units per ms
    key(KEY_RIGHT, false);
    for (int i = 0; i < 500; ++i) step(t += 20);
    EXPECT_NEAR(a.velocity.x, 0.0f, 1e-6f);
    EXPECT_TRUE(a.facing[1]) << "facing keeps the last held keys";
}

TEST_F(Step, DashBrakesThrustsAndEndsAt370) {
    put(80, OBJECT_ITEM, 0.5f, 0.5f);
    key(KEY_LEFT, true);
    double t = 0;
    for (int i = 0; i < 200; ++i) step(t += 20);
    const float cruising = a.velocity.x;
    ASSERT_LT(cruising, -2e-4f);
    key(KEY_LEFT_ALT, true);
    key(KEY_LEFT_ALT, false);
    const double start = game->clock + 0;  // installed by the next call
    const float k = 3e-6f;
    for (int i = 0; i < 25; ++i) {
        const GenericPoint<float> v = a.velocity;
        step(t += 20);
        const double since = game->clock - 20 - start;  // the call's t (one step per call)
        if (i == 0) {
            EXPECT_EQ(a.mode, 1);
        }
        if (since <= 50) {
            EXPECT_NEAR(a.force.x, -0.092f / 3 * v.x, 1e-9f) << since;  // braking
        } else if (since <= 95) {
            EXPECT_NEAR(a.force.x, -6.5f * k, 1e-9f) << since;  // thrust
        } else if (since < 320) {
            EXPECT_NEAR(a.force.x, -k, 1e-9f) << since;  // the key force, no drag in a dash
        } else if (since < 370) {
            EXPECT_NEAR(a.force.x, 0.046f / 3 * -v.x, 1e-9f) << since;
        } else {
            EXPECT_TRUE(a.mode_request || a.mode == 0) << since;
        }
    }
    EXPECT_EQ(a.mode, 0);
}

TEST_F(Step, ViewCentreFollowsInWholeCells) {
    put(80, OBJECT_ITEM, 0.5f, 0.5f);
    struct Case {
        float x, view_before, view_after;
    } cases[] = {{4.5f, 4.0f, 4.0f}, {3.5f, 4.0f, 3.0f}, {6.2f, 4.0f, 6.0f}, {1.7f, 4.0f, 2.0f}};
    for (const Case& c : cases) {
        a.x = c.x;
        a.velocity = a.acceleration = {0, 0};
        game->view_x = c.view_before;
        game->clock = 0;
        step(0);
        EXPECT_EQ(game->view_x, c.view_after) << c.x;
    }
}

TEST_F(Step, ItemsAndFliesArePickedUpFliesOnlyInADash) {
    put(0, OBJECT_ITEM, 4.01f, 4.0f);
    put(1, OBJECT_FLY, 3.99f, 4.01f, 0.017f, 1);
    put(2, OBJECT_ITEM, 4.1f, 4.0f);  // outside the avatar's box
    game->clock = 1000;
    step(1000);
    EXPECT_FALSE(present(0));
    EXPECT_TRUE(present(1)) << "a fly outside the dash stays";
    EXPECT_TRUE(present(2));
    EXPECT_EQ(a.last_pickup, 1000.0);
    a.mode = 1;
    a.mode_start = game->clock;
    step(1000);
    EXPECT_FALSE(present(1));
    ASSERT_NE(a.picked, nullptr);
    EXPECT_EQ(List<int>::length(a.picked), 2u);
    EXPECT_EQ(a.picked->value, 0);        // the first pick-up is the head
    EXPECT_EQ(a.picked->next->value, 1);  // later ones follow it
}

TEST_F(Step, DoorsLeadToTheLastMatchAndLockUntilLeftAfter100ms) {
    put(0, OBJECT_DOOR, 4.0f, 4.0f, 0.025f, 0, 1);
    put(1, OBJECT_DOOR, 6.0f, 4.0f, 0.025f, 1, 0);
    put(2, OBJECT_DOOR, 2.0f, 4.0f, 0.025f, 1, 0);  // also value 1, later: the destination
    put(80, OBJECT_ITEM, 0.5f, 0.5f, 0.017f, 7);
    game->clock = 0;
    step(0);
    EXPECT_EQ(a.x, 2.0f);
    EXPECT_TRUE(a.door_lock);
    EXPECT_EQ(a.door_id, 1);
    // Standing on door 2: nothing for 100 ms, and nothing after while still on it.
    for (double t = 20; t <= 200; t += 20) step(t);
    EXPECT_EQ(a.x, 2.0f);
    EXPECT_TRUE(a.door_lock);
    a.x = 2.5f;  // off the door: the lock re-arms at the next call
    step(220);
    EXPECT_FALSE(a.door_lock);
    a.x = 2.0f;
    step(240);
    EXPECT_EQ(a.x, 4.0f) << "door 2 leads back to door 0";

    // A door whose link matches nothing: the avatar stays, and is locked.
    game->objects[0].present[1] = game->objects[0].present[2] = false;
    game->objects[0].link[0] = 9;
    a.door_lock = false;
    a.x = 4.0f;
    step(260);
    EXPECT_EQ(a.x, 4.0f);
    EXPECT_TRUE(a.door_lock);
    EXPECT_EQ(a.door_id, 9);
}

TEST_F(Step, BlocksAndTheTargetPushAndStopTheTargetSetsOnSpot) {
    put(0, OBJECT_BLOCK, 4.1f, 4.0f, 0.1f);
    put(80, OBJECT_ITEM, 0.5f, 0.5f);
    a.velocity = {1e-4f, 0.0f};
    game->clock = 0;
    step(0);
    EXPECT_NEAR(a.x, 4.1f - 0.1f - 0.02f, 1e-5f);
    EXPECT_EQ(a.velocity.x, 0.0f);

    // The target: not touching, but within 5 % of its size on the right.
    game->objects[0].present[0] = false;
    put(1, OBJECT_CHALLENGE_TARGET, 4.0f + 0.02f + 0.025f + 0.002f, 4.0f, 0.025f, 3);
    a.x = 4.0f;
    game->clock = 500;
    step(500);
    EXPECT_TRUE(a.on_spot);
    EXPECT_EQ(a.spot_time, 500.0);
    EXPECT_FLOAT_EQ(float(a.glow.base), std::exp(std::log(0.01f) / 1000.0f));
    EXPECT_EQ(a.x, 4.0f) << "no overlap, no push";
    // Further away than 5 %: no touch.
    a.on_spot = false;
    game->objects[0].position[1].x = 4.0f + 0.02f + 0.025f + 0.003f;
    step(500);
    EXPECT_FALSE(a.on_spot);

    // Left-control while resting against it: mode 2, at rest, no force; the challenge starts.
    game->objects[0].position[1].x = 4.0f + 0.02f + 0.025f;
    step(500);
    ASSERT_TRUE(a.on_spot);
    a.velocity = a.acceleration = {0.0f, 0.0f};
    key(KEY_LEFT_CONTROL, true);
    step(520);
    EXPECT_EQ(a.mode, 2);
    EXPECT_TRUE(game->challenge_active);
    EXPECT_EQ(a.velocity.x, 0.0f);
    step(540);
    EXPECT_EQ(a.force.x, 0.0f);
}

TEST_F(Step, AClockReadingThatIsNoNumberMovesNoClockAndStampsNoTime) {
    put(80, OBJECT_ITEM, 0.5f, 0.5f);  // keeps the level open
    for (const double reading : {INFINITY, -INFINITY, NAN}) {
        for (const bool challenge : {false, true}) {
            SCOPED_TRACE(testing::Message() << reading << (challenge ? " in a challenge" : ""));
            put(0, OBJECT_ITEM, 4.01f, 4.0f);  // under the avatar: picked up in this frame
            game->clock = 1000;
            a.last_pickup = -1e20;
            a.x = 4.0f;
            a.velocity = {1e-3f, 0.0f};
            a.acceleration = {0.0f, 0.0f};
            game->challenge_active = false;
            if (challenge) challenge_start(game.game);
            step(reading);
            EXPECT_EQ(game->clock, 1000.0);
            EXPECT_EQ(a.x, 4.0f) << "no fixed step ran";
            if (challenge) {
                EXPECT_EQ(game->challenge_phase_start, 1000.0);
            } else {
                EXPECT_EQ(a.last_pickup, 1000.0) << "picked up at the clock it kept";
            }
            // The next frames with real readings go on from there.
            step(1020);
            step(1040);
            EXPECT_EQ(game->clock, 1040.0);
            EXPECT_EQ(a.x > 4.0f, !challenge);
            EXPECT_LE(a.last_pickup, game->clock);
        }
    }
}

TEST_F(Step, LevelsEndWhenTheLastGoalIsGoneAndLevelFourStays) {
    put(0, OBJECT_ITEM, 4.0f, 4.0f);
    put(1, OBJECT_DOOR, 1.0f, 1.0f, 0.025f, 5, 5);
    put(2, OBJECT_BLOCK, 2.0f, 1.0f);
    game->clock = 0;
    step(0);  // picks the item; doors and blocks keep no level open
    EXPECT_FALSE(game->reset_pending);
    step(0);
    EXPECT_TRUE(game->reset_pending);
    EXPECT_EQ(game->next_level, 2);
    step(20);
    EXPECT_EQ(game->level, 2);
    EXPECT_EQ(game->level_start, 0.0);

    game->next_level = 4;
    game->reset_pending = true;
    step(40);
    EXPECT_EQ(game->level, 4) << "the screens read level 4 right after the call";
}

TEST_F(Step, TheChallengesEndKeepsItsScoreWhateverIsPressed) {
    put(0, OBJECT_CHALLENGE_TARGET, 4.0f + 0.045f, 4.0f, 0.025f, 3);
    put(80, OBJECT_ITEM, 0.5f, 0.5f);  // the level stays open after the target goes
    game->clock = 0;
    step(0);
    ASSERT_TRUE(a.on_spot);
    key(KEY_LEFT_CONTROL, true);
    key(KEY_LEFT_CONTROL, false);
    double t = 0, score = -1;
    int starts = 0;
    // A press (down, then up) in every second frame from the start to well after the end.
    for (int frame = 1; frame < 800; ++frame) {
        t += 20;
        key(KEY_LEFT_CONTROL, frame % 2 == 0);
        const bool was_active = game->challenge_active;
        step(t);
        if (game->challenge_active) score = game->best_rate;
        starts += !was_active && game->challenge_active;
    }
    EXPECT_FALSE(game->challenge_active);
    EXPECT_EQ(starts, 1) << "a press after the end started the challenge again";
    EXPECT_FALSE(present(0)) << "the end removes the target";
    EXPECT_FALSE(a.on_spot);
    EXPECT_EQ(a.mode, 0);
    EXPECT_GT(score, 10.0);
    EXPECT_EQ(game->best_rate, score);
}

}  // namespace
