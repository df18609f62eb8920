/*
 * Checks what resetting a level puts into the game's object slots: items laid out on a grid, doors
 * copied from the level_doors table, flies with the agents that drive them, and the challenge
 * target. Each object is named by one number, which expect_objects, at and expect_door all split
 * into a slot of four sub-objects and an index within it. install sets next_level and calls
 * reset_level, so each level's objects replace those of the level before. Each test seeds the
 * random source before it installs a level. The ItemGrid cases give positions in units of the
 * spacing e.
 */
#include "intro/levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "intro/game.h"
#include "library/random.h"
#include "tests/intro/map_picture.h"

namespace {

constexpr float e = 0.07875f;  // the item grid's spacing

struct Expected {
    // For example, 13 is slot 3, index 1.
    unsigned number;  // slot * 4 + index
    int32_t kind, representation, value;
    float half;
};

// Every present sub-object is counted first, so an extra object fails the size check even when
// each expected one matches. Each expected box is then checked as a square of half-width half
// around the object's position.
void expect_objects(MapGame& game, const std::vector<Expected>& want) {
    unsigned present = 0;
    for (const MapGame::object_slot_t& slot : game.objects)
        for (bool p : slot.present) present += p;
    EXPECT_EQ(present, want.size());
    for (const Expected& w : want) {
        SCOPED_TRACE(testing::Message() << "object " << w.number);
        const MapGame::object_slot_t& slot = game.objects[w.number / 4];
        const unsigned k = w.number % 4;
        EXPECT_TRUE(slot.present[k]);
        EXPECT_EQ(slot.kind[k], w.kind);
        EXPECT_EQ(slot.representation[k], w.representation);
        EXPECT_EQ(slot.value[k], w.value);
        EXPECT_EQ(slot.box[k].left, -w.half);
        EXPECT_EQ(slot.box[k].right, w.half);
        EXPECT_EQ(slot.box[k].top, w.half);
        EXPECT_EQ(slot.box[k].bottom, -w.half);
    }
}

GenericPoint<float> at(MapGame& game, unsigned number) {
    return game.objects[number / 4].position[number % 4];
}

// The check after the reset confirms that reset_level took the requested level.
void install(MapGame& game, int level) {
    game.next_level = level;
    MapGame::reset_level(&game);
    EXPECT_EQ(game.level, level);
}

float distance(GenericPoint<float> p, float x, float y) {
    return std::sqrt((p.x - x) * (p.x - x) + (p.y - y) * (p.y - y));
}

// Items carry value 0 and a half-size of 0.017. Doors use 0.025 and carry their table row as their
// value.
Expected item(unsigned n) { return {n, OBJECT_ITEM, REPRESENTATION_ITEM, 0, 0.017f}; }
Expected door(unsigned n, int32_t value) {
    return {n, OBJECT_DOOR, REPRESENTATION_DOOR, value, 0.025f};
}

// row indexes level_doors, and the door's link and position must equal that row exactly.
void expect_door(MapGame& game, unsigned number, unsigned row) {
    const level_door& d = level_doors[row];
    EXPECT_EQ(game.objects[number / 4].link[number % 4], d.link);
    EXPECT_EQ(at(game, number).x, d.x);
    EXPECT_EQ(at(game, number).y, d.y);
}

TEST(Levels, ZeroAndOnePlaceItemsThenDoorsInOrder) {
    quiet_game game;
    random_seed(11);
    install(*game, 0);
    expect_objects(*game, {item(0)});
    EXPECT_EQ(at(*game, 0).x, 0.0f);
    EXPECT_EQ(at(*game, 0).y, 14.25f);

    install(*game, 1);  // the reset frees the first level's item
    std::vector<Expected> want;
    // Level 1 places eight items numbered 0 to 7, then doors 8 and 9 from rows 0 and 1 of the
    // table.
    for (unsigned n = 0; n < 8; ++n) want.push_back(item(n));
    want.push_back(door(8, 0));
    want.push_back(door(9, 1));
    expect_objects(*game, want);
    expect_door(*game, 8, 0);
    expect_door(*game, 9, 1);
    // Pins level_doors[1].y itself, which expect_door only compares against the table.
    EXPECT_EQ(at(*game, 9).y, 11.51f);
}

TEST(Levels, TwoPlacesFliesDrivenByFiveAgents) {
    quiet_game game;
    random_seed(12);
    install(*game, 2);
    std::vector<Expected> want;
    for (unsigned n = 0; n < 5; ++n) want.push_back(item(n));
    // Flies take the five numbers after the items and carry value 1.
    for (unsigned n = 5; n < 10; ++n) want.push_back({n, OBJECT_FLY, REPRESENTATION_FLY, 1, 0.017f});
    for (unsigned n = 0; n < 4; ++n) want.push_back(door(10 + n, int32_t(n)));
    expect_objects(*game, want);
    for (unsigned n = 0; n < 4; ++n) expect_door(*game, 10 + n, n);
    // Every fly lies 0.25 from (0, 10), on a circle around that point.
    for (unsigned n = 5; n < 10; ++n) EXPECT_NEAR(distance(at(*game, n), 0.0f, 10.0f), 0.25f, 1e-6f);
    // Agents 0 to 3 of group 0 and agent 0 of group 1, each driving the next fly.
    for (unsigned n = 0; n < 5; ++n) {
        SCOPED_TRACE(n);
        // Agent n is index n % 4 of group n / 4, so agent 4 is group 1, index 0.
        const AgentGroup& g = game->agent_groups[n / 4];
        const unsigned i = n % 4;
        EXPECT_TRUE(g.present[i]);
        EXPECT_EQ(g.object[i], 5 + n);
        EXPECT_EQ(g.behaviour[i], 7);
        ASSERT_NE(g.sought[i], nullptr);
        // Odd agents seek the list 3 then 2, and even agents seek only 2. Each list ends in a null
        // next.
        if (n % 2) {
            EXPECT_EQ(g.sought[i]->value, 3);
            ASSERT_NE(g.sought[i]->next, nullptr);
            EXPECT_EQ(g.sought[i]->next->value, 2);
            EXPECT_EQ(g.sought[i]->next->next, nullptr);
        } else {
            EXPECT_EQ(g.sought[i]->value, 2);
            EXPECT_EQ(g.sought[i]->next, nullptr);
        }
    }
    // The slot after the fifth agent stays empty, so exactly five agents are made.
    EXPECT_FALSE(game->agent_groups[1].present[1]);
}

TEST(Levels, ThreePlacesTheTargetAndSixDoorsAndOthersNothing) {
    quiet_game game;
    random_seed(13);
    install(*game, 3);
    std::vector<Expected> want = {
        {0, OBJECT_CHALLENGE_TARGET, REPRESENTATION_CHALLENGE_TARGET, 3, 0.025f}};
    for (unsigned n = 0; n < 6; ++n) want.push_back(door(1 + n, int32_t(n)));
    expect_objects(*game, want);
    for (unsigned n = 0; n < 6; ++n) expect_door(*game, 1 + n, n);
    // The target lies 0.25 from (4, 1).
    EXPECT_NEAR(distance(at(*game, 0), 4.0f, 1.0f), 0.25f, 1e-6f);

    // Levels 4, 5 and -1 place nothing, and each reset also clears what came before, since the
    // count must be zero.
    for (int level : {4, 5, -1}) {
        SCOPED_TRACE(level);
        install(*game, level);
        expect_objects(*game, {});
    }
}

TEST(Levels, PlacementsStopWhenEverySubObjectIsTaken) {
    quiet_game game;
    for (MapGame::object_slot_t& slot : game->objects)
        for (bool& p : slot.present) p = true;
    // Only slot 20, index 3 is left free. Asking for eight items fills that one and the call still
    // returns.
    game->objects[20].present[3] = false;
    MapGame::place_item_grid(game.game, 0.0f, 0.0f, 8);
    EXPECT_TRUE(game->objects[20].present[3]);
    EXPECT_EQ(game->objects[20].kind[3], OBJECT_ITEM);
}

TEST(ItemGrid, LaysItemsOutInCentredColumns) {
    struct Case {
        unsigned n;
        std::vector<std::pair<float, float>> offsets;  // in spacings
    };
    // Within a column, items go from offset -0.5 to 0.5. Columns run left to right. Three items
    // stand in a single row.
    const Case cases[] = {
        {0, {}},  // nothing, and no division by zero columns
        {1, {{0, 0}}},
        {2, {{0, -0.5f}, {0, 0.5f}}},
        {3, {{-1, 0}, {0, 0}, {1, 0}}},
        {5, {{-0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {1.5f, -0.5f}}},
        {8, {{-1.5f, -0.5f}, {-1.5f, 0.5f}, {-0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, -0.5f},
             {0.5f, 0.5f}, {1.5f, -0.5f}, {1.5f, 0.5f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        quiet_game game;
        // Around (2, 3), the first of eight items lands at (2 - 0.118125, 3 - 0.039375) =
        // (1.881875, 2.960625).
        MapGame::place_item_grid(game.game, 2.0f, 3.0f, c.n);
        std::vector<Expected> want;
        // Sub-objects fill from number 0 upward, in the order of the offsets.
        for (unsigned k = 0; k < c.offsets.size(); ++k) want.push_back(item(k));
        expect_objects(*game, want);
        for (unsigned k = 0; k < c.offsets.size(); ++k) {
            EXPECT_NEAR(at(*game, k).x, 2.0f + c.offsets[k].first * e, 1e-6f) << k;
            EXPECT_NEAR(at(*game, k).y, 3.0f + c.offsets[k].second * e, 1e-6f) << k;
        }
    }
}

}  // namespace
