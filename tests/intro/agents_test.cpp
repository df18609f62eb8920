#include "intro/agents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "intro/game.h"
#include "intro/levels.h"
#include "library/random.h"
#include "tests/intro/map_picture.h"

namespace {

constexpr float pi_f = 3.14159265f;

// A game on an all-floor map with one agent in group 0 slot 0 driving object 0, a fly.
struct Agents : testing::Test {
    quiet_game game;
    AgentGroup& g = game->agent_groups[0];

    void SetUp() override {
        map_picture open({"........", "........", "........", "........"});
        ASSERT_TRUE(game->walls.load(*open.picture));
        for (AgentGroup& group : game->agent_groups) AgentGroup::reset(group);
        put(0, REPRESENTATION_FLY, 1.0f, 1.0f);
        ASSERT_TRUE(AgentGroup::create(*game, 0, 0));
    }
    void put(unsigned number, int32_t representation, float x, float y) {
        MapGame::object_slot_t& slot = game->objects[number / 4];
        slot.present[number % 4] = true;
        slot.kind[number % 4] = representation == REPRESENTATION_FLY ? OBJECT_FLY : OBJECT_ITEM;
        slot.representation[number % 4] = representation;
        slot.position[number % 4] = {x, y};
    }
    MapGameAgentAction plan() {
        MapGameAgentAction action{};
        AgentGroup::plan(g, *game, 0, action);
        return action;
    }
};

TEST_F(Agents, CreationAndResetWriteTheirFieldsAndKeepTheMotion) {
    EXPECT_TRUE(g.present[0]);
    EXPECT_EQ(g.object[0], 0u);
    EXPECT_EQ(g.mass[0], 2.0f);
    EXPECT_EQ(g.force_gain[0], 0.75f);
    EXPECT_EQ(g.view_half_angle[0], 2.9845130f);
    EXPECT_EQ(g.behaviour[0], AGENT_PLANS | AGENT_SEEKS | AGENT_WATCHES);
    EXPECT_EQ(g.actions[0], nullptr);
    EXPECT_EQ(g.impatience[0], 1.0f);
    EXPECT_EQ(g.seek_range_sq[0], 0.25f);
    // The next creation takes the next free slot; odd agents seek flies, then items.
    ASSERT_TRUE(AgentGroup::create(*game, 1, 7));
    EXPECT_TRUE(g.present[1]);
    EXPECT_EQ(g.object[1], 7u);
    EXPECT_EQ(g.sought[1]->value, REPRESENTATION_FLY);
    EXPECT_EQ(g.sought[1]->next->value, REPRESENTATION_ITEM);
    EXPECT_EQ(g.sought[1]->next->next, nullptr);

    g.motion[0].velocity = {0.5f, 0.25f};
    g.force[0] = {1.0f, 2.0f};
    AgentGroup::steer(g, *game);  // gives agent 0 a queue to drop
    g.vision[0][3] = 4.0f;
    g.alarm[0] = 3.0f;
    AgentGroup::reset(g);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(g.present[i]);
        EXPECT_EQ(g.actions[i], nullptr);
        EXPECT_EQ(g.current_action[i], nullptr);
        EXPECT_EQ(g.sought[i], nullptr);
        EXPECT_EQ(g.behaviour[i], 0);
        EXPECT_EQ(g.force_gain[i], 1.0f);
        EXPECT_EQ(g.view_half_angle[i], 1.0471976f);
        EXPECT_EQ(g.restlessness[i], 1.0f);
        EXPECT_EQ(g.alarm[i], 1.0f);
    }
    EXPECT_EQ(g.object[0], 0u);
    EXPECT_EQ(g.mass[0], 2.0f);
    EXPECT_EQ(g.vision[0][3], 4.0f);
    EXPECT_EQ(g.motion[0].velocity.x, 0.5f);
}

TEST_F(Agents, SeekTakesTheNearestSoughtObjectInView) {
    g.motion[0].velocity = {0.001f, 0.0f};  // heading +x: no random heading
    g.motion[0].position = {1.0f, 1.0f};
    put(1, REPRESENTATION_ITEM, 1.25f, 1.0f);
    put(2, REPRESENTATION_ITEM, 1.0f, 1.45f);  // nearer than 0.5 but outside the range 0.25
    put(3, REPRESENTATION_DOOR, 1.1f, 1.0f);   // not sought
    random_seed(5);
    MapGameAgentAction a = plan();
    EXPECT_EQ(a.x, 1.25f);
    EXPECT_EQ(a.y, 1.0f);
    EXPECT_EQ(a.hold, 0);
    EXPECT_EQ(g.restlessness[0], 1.0f);  // 0.92 x 1, floored at 1
    // Of equally near objects the last visited wins.
    put(4, REPRESENTATION_ITEM, 0.75f, 1.0f);
    a = plan();
    EXPECT_EQ(a.x, 0.75f);
    // A near one (within 2 item sizes) raises restlessness.
    put(5, REPRESENTATION_ITEM, 1.05f, 1.0f);
    a = plan();
    EXPECT_EQ(a.x, 1.05f);
    EXPECT_FLOAT_EQ(g.restlessness[0], 1.07f);
    // With a narrow view (pi/3) the object behind is not seen.
    g.view_half_angle[0] = 1.0471976f;
    game->objects[0].present[1] = game->objects[1].present[1] = false;  // leaves only 0.75
    random_seed(5);
    a = plan();
    EXPECT_NE(a.x, 0.75f);
}

TEST_F(Agents, ASeekerOfItsOwnKindFindsItselfAndStepsAwayShorter) {
    g.sought[0]->value = REPRESENTATION_FLY;  // seeks flies: its own object among them
    g.motion[0].velocity = {0.001f, 0.0f};
    g.motion[0].position = {1.0f, 1.0f};
    random_seed(6);
    MapGameAgentAction a = plan();
    EXPECT_FLOAT_EQ(g.restlessness[0], 1.07f);
    // The random step after a 0.35 factor: at most 0.5 x 0.35 away, and not the agent itself.
    const float d = std::hypot(a.x - 1.0f, a.y - 1.0f);
    EXPECT_GT(d, 0.0f);
    EXPECT_LE(d, 0.5f * 0.35f + 1e-6f);
}

TEST_F(Agents, WanderingStepsRepeatWithTheSeedAndStayWithinTheirLength) {
    g.behaviour[0] = AGENT_PLANS;
    g.motion[0].position = {1.0f, 1.0f};
    std::vector<MapGameAgentAction> first, second;
    for (auto* out : {&first, &second}) {
        random_seed(7);
        for (int k = 0; k < 20; ++k) out->push_back(plan());
    }
    for (int k = 0; k < 20; ++k) {
        EXPECT_EQ(first[k].x, second[k].x) << k;
        EXPECT_EQ(first[k].y, second[k].y) << k;
        const float d = std::hypot(first[k].x - 1.0f, first[k].y - 1.0f);
        EXPECT_GE(d, 0.015f - 1e-6f);
        EXPECT_LE(d, 0.5f + 1e-6f);
    }
}

TEST_F(Agents, AnAlarmedWatcherFleesToTheSideItSawLeast) {
    g.behaviour[0] = AGENT_PLANS | AGENT_WATCHES | AGENT_SEEKS;
    g.view_half_angle[0] = pi_f / 3;
    g.motion[0].velocity = {0.001f, 0.0f};
    g.motion[0].position = {1.0f, 1.0f};
    g.alarm[0] = 2.0f;
    put(1, REPRESENTATION_ITEM, 1.2f, 1.0f);  // an alarmed agent does not seek it
    // Every bin alike: the flee angle is -view_half_angle.
    for (float& v : g.vision[0]) v = 0.5f;
    random_seed(8);
    MapGameAgentAction a = plan();
    EXPECT_NEAR(std::atan2(a.y - 1.0f, a.x - 1.0f), -pi_f / 3, 1e-4f);
    const float d = std::hypot(a.x - 1.0f, a.y - 1.0f);
    EXPECT_LE(d, 0.5f * 2.0f + 1e-5f);  // steps grow with the alarm
    EXPECT_GE(d, 0.015f * 2.0f - 1e-5f);
}

TEST_F(Agents, TheVisionCountsNotANumberAsNothingAndInfinityAsAll) {
    // Heading +x, view pi/3: the dot product 0.55 with the avatar's position falls in bin 0.
    g.behaviour[0] = AGENT_PLANS | AGENT_WATCHES;
    g.view_half_angle[0] = pi_f / 3;
    game->objects[0].present[0] = false;  // the agent keeps its own position
    g.motion[0].position = {0.55f, 0.0f};
    g.motion[0].velocity = {0.001f, 0.0f};
    game->avatar.x = 0.55f;  // exactly on the agent: the distance is 0
    game->avatar.y = 0.0f;
    game->avatar.box = GenericAlignedBox<float>(-0.02f, 0.02f, 0.0225f, -0.0225f);
    struct Case {
        float avatar_speed;
        float bin0;
        float alarm;
    };
    const Case cases[] = {{0.0f, 0.0f, 1.0f}, {0.01f, 16.0f, 1.39f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.avatar_speed);
        for (float& v : g.vision[0]) v = 0.0f;
        g.alarm[0] = 1.0f;
        game->avatar.velocity = {c.avatar_speed, 0.0f};
        random_seed(9);
        AgentGroup::steer(g, *game);
        EXPECT_EQ(g.vision[0][0], c.bin0);
        for (unsigned j = 1; j < AgentGroup::vision_bins; ++j) EXPECT_EQ(g.vision[0][j], 0.0f) << j;
        EXPECT_FLOAT_EQ(g.alarm[0], c.alarm);
    }
}

TEST_F(Agents, ThePlanTriesNineTimesAndTakesTheNinthEvenOnAWall) {
    map_picture walls({"####", "####"});
    ASSERT_TRUE(game->walls.load(*walls.picture));
    g.behaviour[0] = AGENT_PLANS;                 // wanders: two draws per try
    g.motion[0].velocity = {0.001f, 0.0f};        // no draws for the heading
    g.impatience[0] = 2.5f;
    random_seed(10);
    MapGameAgentAction a = plan();
    const uint32_t after = random_next();
    random_seed(10);
    for (int k = 0; k < 18; ++k) random_next();
    EXPECT_EQ(after, random_next());  // nine tries took 18 values
    EXPECT_EQ(WallGrid::neighbourhood(game->walls, a.x, a.y).open(4), 0);
    EXPECT_EQ(g.impatience[0], 1.0f);
    // An empty map has nothing to test: the first try stands.
    game->walls.release();
    random_seed(10);
    plan();
    const uint32_t once = random_next();
    random_seed(10);
    for (int k = 0; k < 2; ++k) random_next();
    EXPECT_EQ(once, random_next());
}

TEST_F(Agents, SteeringFollowsTheQueueAndTheDragActsOnEveryAgent) {
    const float s = float(game->item_size);
    random_seed(11);
    // On the edge of its target box counts as inside: it plans again, and its force only
    // loses the drag.
    g.motion[0].velocity = {0.1f, 0.0f};
    AgentGroup::steer(g, *game);
    ASSERT_NE(g.actions[0], nullptr);
    EXPECT_EQ(g.actions[0]->next, g.actions[0]);  // a ring of one
    EXPECT_EQ(g.current_action[0], g.actions[0]);
    g.actions[0]->value = {1.0f - s, 1.0f, 0};
    g.force[0] = {1.0f, 2.0f};
    g.impatience[0] = 2.0f;
    AgentGroup::steer(g, *game);
    EXPECT_FLOAT_EQ(g.force[0].x, 1.0f - 0.045f * 0.1f);
    EXPECT_EQ(g.force[0].y, 2.0f);
    EXPECT_EQ(g.impatience[0], 1.0f);  // planned again
    // Outside the box: pushed toward the target, impatience growing by 1 %.
    g.actions[0]->value = {2.0f, 1.0f, 0};
    g.motion[0].velocity = {0.0f, 0.0f};
    g.behaviour[0] = AGENT_PLANS;
    g.alarm[0] = 1.0f;
    AgentGroup::steer(g, *game);
    const float gain = float((0.15 * 0.02) * (0.15 * 0.02)) * 0.75f;
    EXPECT_FLOAT_EQ(g.impatience[0], 1.01f);
    EXPECT_FLOAT_EQ(g.force[0].x, gain * 1.01f);
    EXPECT_EQ(g.force[0].y, 0.0f);
    // Impatience above 3 plans at once.
    g.impatience[0] = 2.999f;
    AgentGroup::steer(g, *game);
    EXPECT_EQ(g.impatience[0], 1.0f);

    // An agent that does not plan never gets a queue: it sits on its object and only the drag
    // changes its force.
    put(1, REPRESENTATION_FLY, 3.0f, 2.0f);
    ASSERT_TRUE(AgentGroup::create(*game, 2, 1));
    g.behaviour[1] = 0;
    g.force[1] = {0.5f, 0.5f};
    g.motion[1].velocity = {1.0f, -1.0f};
    AgentGroup::steer(g, *game);
    EXPECT_EQ(g.actions[1], nullptr);
    EXPECT_EQ(g.motion[1].position.x, 3.0f);
    EXPECT_FLOAT_EQ(g.force[1].x, 0.5f - 0.045f);
    EXPECT_FLOAT_EQ(g.force[1].y, 0.5f + 0.045f);
}

TEST_F(Agents, MotionIsVelocityVerletAndStopsWithItsObject) {
    g.force[0] = {0.2f, 0.0f};
    g.motion[0].velocity = {0.0f, 0.0f};
    g.motion[0].acceleration = {0.0f, 0.0f};
    AgentGroup::move(g, *game);
    EXPECT_EQ(game->objects[0].position[0].x, 1.0f);
    EXPECT_FLOAT_EQ(g.motion[0].velocity.x, 1.0f);  // 10 ms x 0.1
    EXPECT_FLOAT_EQ(g.motion[0].acceleration.x, 0.1f);
    AgentGroup::move(g, *game);
    EXPECT_FLOAT_EQ(game->objects[0].position[0].x, 1.0f + 20.0f * 2.0f);
    EXPECT_FLOAT_EQ(g.motion[0].velocity.x, 3.0f);
    // Picked up: the object stays where it was, the agent stops but still steers.
    game->objects[0].present[0] = false;
    const float x = game->objects[0].position[0].x;
    AgentGroup::move(g, *game);
    EXPECT_EQ(game->objects[0].position[0].x, x);
    random_seed(12);
    AgentGroup::steer(g, *game);
    EXPECT_NE(g.actions[0], nullptr);
}

// Minutes of game time on the shipped map, the avatar circling among the flies, a level reset
// now and then: positions stay numbers, agents drive only objects inside the slots, and the
// same seed gives the same run.
TEST(AgentsLongRun, FiveMinutesOfPlayStayFiniteAndRepeat) {
    auto run = [](uint32_t seed) {
        quiet_game game;
        random_seed(seed);
        game->next_level = 2;
        MapGame::reset_level(game.game);
        MapGame::avatar_t& a = game->avatar;
        a.box = GenericAlignedBox<float>(-0.02f, 0.02f, 0.0225f, -0.0225f);
        std::vector<float> end;
        const int frames = 5 * 60 * 50;  // one steering per 20 ms frame
        for (int f = 0; f < frames; ++f) {
            const float t = float(f) * 0.01f;
            a.x = 0.3f * std::cos(t);
            a.y = 10.0f + 0.3f * std::sin(t);
            a.velocity = {-0.3f * std::sin(t) * 0.0005f, 0.3f * std::cos(t) * 0.0005f};
            for (AgentGroup& group : game->agent_groups) AgentGroup::steer(group, *game);
            for (int step = 0; step < 4; ++step)
                for (AgentGroup& group : game->agent_groups) AgentGroup::move(group, *game);
            if (f % 3000 == 2999) MapGame::reset_level(game.game);  // drops queues and lists
            for (const AgentGroup& group : game->agent_groups)
                for (unsigned i = 0; i < 4; ++i) {
                    if (!group.present[i]) continue;
                    EXPECT_LT(group.object[i], 84u);
                    EXPECT_TRUE(std::isfinite(group.motion[i].position.x) &&
                                std::isfinite(group.motion[i].position.y) &&
                                std::isfinite(group.motion[i].velocity.x) &&
                                std::isfinite(group.force[i].x) &&
                                std::isfinite(group.alarm[i]) &&
                                std::isfinite(group.impatience[i]))
                        << "frame " << f;
                    if (HasFailure()) return end;
                }
        }
        for (const AgentGroup& group : game->agent_groups)
            for (unsigned i = 0; i < 4; ++i)
                end.insert(end.end(), {group.motion[i].position.x, group.motion[i].position.y});
        return end;
    };
    const std::vector<float> first = run(1234), second = run(1234);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, second);
}

}  // namespace
