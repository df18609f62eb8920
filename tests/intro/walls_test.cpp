#include "intro/walls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "intro/game.h"
#include "tests/intro/map_picture.h"

namespace {

// The (column, row) an entry names, found back from its cell pointer and flag index.
struct position {
    long x, y;
};
position named(const WallGrid& g, const WallNeighbourhood::entry& e) {
    const long index = long(e.cell - g.cells);
    return {index % long(g.stride()) * 2 + long(e.flag & 1),
            index / long(g.stride()) * 2 + long(e.flag >> 1)};
}

struct scoped_4x4 : scoped_grid {
    scoped_4x4() {
        map_picture p({"#...", "....", "....", "...#"});
        grid.load(*p.picture);
    }
};

TEST(WallGridNeighbourhood, CentresWrapAtTheEdgesAndEntriesNameWrappedCells) {
    scoped_4x4 g;
    struct Case {
        float x, y;
        float centre_x, centre_y;
        int entry;
        long column, row;
    };
    const Case cases[] = {
        {0.2f, 0.2f, 0, 0, 0, 3, 1},      // (-1, +1) wraps to the last column
        {0.2f, 0.2f, 0, 0, 6, 3, 3},      // (-1, -1): the top row
        {0.2f, 0.2f, 0, 0, 4, 0, 0},
        {4.4f, 0.0f, 4, 0, 3, 3, 0},      // a centre equal to the width is kept
        {4.4f, 0.0f, 4, 0, 4, 0, 0},
        {4.4f, 0.0f, 4, 0, 5, 1, 0},
        {-0.5f, 0.0f, 0, 0, 4, 0, 0},     // floor(0.0)
        {-0.51f, 0.0f, 3, 0, 4, 3, 0},    // floor(-0.01) = -1, wrapped
        {9.0f, -6.0f, 1, 2, 4, 1, 2},     // several widths away
        {8.0f, 8.0f, 4, 4, 4, 0, 0},      // multiples of the size land on the size
        {-8.0f, -4.0f, 0, 0, 8, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ") entry " << c.entry);
        WallNeighbourhood n = WallGrid::neighbourhood(g.grid, c.x, c.y);
        ASSERT_FALSE(n.empty);
        EXPECT_EQ(n.centre_x, c.centre_x);
        EXPECT_EQ(n.centre_y, c.centre_y);
        position p = named(g.grid, n.cells[c.entry]);
        EXPECT_EQ(p.x, c.column);
        EXPECT_EQ(p.y, c.row);
    }
    // The walls: the top-left pixel is (0, 3), the bottom-right one (3, 0).
    WallNeighbourhood n = WallGrid::neighbourhood(g.grid, 0.0f, 0.0f);
    EXPECT_EQ(n.open(4), 1);
    EXPECT_EQ(n.open(3), 0);  // (3, 0)
    EXPECT_EQ(n.open(7), 0);  // (0, 3)
    EXPECT_EQ(n.open(6), 1);  // (3, 3)
}

TEST(WallGridNeighbourhood, FarPositionsGiveTheSameCellsAsNearOnes) {
    scoped_4x4 g;
    // A million map widths and more: the wrap is exact, whatever the distance. Beyond 2^24 a
    // float holds only multiples of larger powers of two, all multiples of the width 4.
    struct Case {
        float far_x, far_y, near_x, near_y;
    };
    const Case cases[] = {
        {4e6f + 1.0f, -4e6f - 1.0f, 1.0f, -1.0f},
        {-4e6f + 2.0f, 4e6f + 3.0f, 2.0f, 3.0f},
        {67108864.0f, -67108864.0f, 0.0f, 0.0f},
        {-4e9f, 4e9f, 0.0f, 0.0f},
        {4e30f, -4e30f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.far_x);
        WallNeighbourhood far = WallGrid::neighbourhood(g.grid, c.far_x, c.far_y);
        WallNeighbourhood near = WallGrid::neighbourhood(g.grid, c.near_x, c.near_y);
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(far.cells[i].cell, near.cells[i].cell);
            EXPECT_EQ(far.cells[i].flag, near.cells[i].flag);
        }
    }
}

TEST(WallGridNeighbourhood, PositionsThatAreNotNumbersLookUpTheOrigin) {
    scoped_4x4 g;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float positions[][2] = {{nan, 1.0f}, {1.0f, nan}, {inf, 0.0f}, {-inf, -inf}};
    WallNeighbourhood origin = WallGrid::neighbourhood(g.grid, 0.0f, 0.0f);
    for (const auto& p : positions) {
        SCOPED_TRACE(testing::Message() << p[0] << ", " << p[1]);
        WallNeighbourhood n = WallGrid::neighbourhood(g.grid, p[0], p[1]);
        ASSERT_FALSE(n.empty);
        EXPECT_EQ(n.centre_x, 0.0f);
        EXPECT_EQ(n.centre_y, 0.0f);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(n.cells[i].cell, origin.cells[i].cell);
    }
}

TEST(WallGridNeighbourhood, AnEmptyGridGivesAnEmptyNeighbourhood) {
    WallGrid empty{};
    WallNeighbourhood n = WallGrid::neighbourhood(empty, 3.0f, 4.0f);
    EXPECT_TRUE(n.empty);
    EXPECT_EQ(n.centre_x, 0.0f);
    EXPECT_EQ(n.centre_y, 0.0f);
    // A size above the signed range counts as below 1.
    WallGrid huge{};
    huge.width = 0x80000000u;
    huge.height = 4;
    EXPECT_TRUE(WallGrid::neighbourhood(huge, 0.0f, 0.0f).empty);
}

TEST(AvatarDirection, SumsTheHeldKeysUnnormalised) {
    struct Case {
        bool keys[4];  // left, right, up, down
        float scale, x, y;
    };
    const Case cases[] = {
        {{true, false, true, false}, 2.0f, -2.0f, 2.0f},
        {{true, true, false, false}, 2.0f, 0.0f, 0.0f},
        {{false, true, false, true}, 0.5f, 0.5f, -0.5f},
        {{false, false, false, false}, 3.0f, 0.0f, 0.0f},
        {{true, true, true, false}, 1.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        GenericPoint<float> d = MapGame::avatar_t::direction(c.keys, c.scale);
        EXPECT_EQ(d.x, c.x);
        EXPECT_EQ(d.y, c.y);
    }
}

TEST(PushOut, MovesTheBoxOutAcrossTheNearestEdgeCornerByCorner) {
    using Box = GenericAlignedBox<float>;
    const Box unit(0.0f, 1.0f, 1.0f, 0.0f);
    struct Case {
        const char* name;
        Box fixed, moving;
        float x, y;
    };
    const Case cases[] = {
        // The corner (0.75, 0.375) leaves right by 0.25; then (1.0, 0.625) lies on the edge
        // and moves by nothing.
        {"overlapping the right edge", unit, Box(0.75f, 1.25f, 0.625f, 0.375f), 0.25f, 0.0f},
        // A corner at the centre: both ways are equal, ties go right and up, diagonally.
        {"corner at the centre", unit, Box(0.5f, 1.5f, 1.5f, 0.5f), 0.5f, 0.5f},
        {"nearer the bottom", unit, Box(0.25f, 0.75f, 0.125f, -0.5f), 0.0f, -0.125f},
        {"apart", unit, Box(2.0f, 3.0f, 3.0f, 2.0f), 0.0f, 0.0f},
        // A box inside: the first corner goes left, and the others follow it out.
        {"inside", unit, Box(0.25f, 0.5f, 0.6f, 0.4f), -0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GenericPoint<float> d = push_out(c.fixed, c.moving);
        EXPECT_FLOAT_EQ(d.x, c.x);
        EXPECT_FLOAT_EQ(d.y, c.y);
    }
}

TEST(WallPushOut, EveryOverlappedWallCellPushesFromTheSameBox) {
    quiet_game game;
    // A straight wall along the bottom row: the cells (-1, -1), (0, -1) and (1, -1) around the
    // centre are walls, the rest is floor.
    map_picture p({"....", "....", "....", "####"});
    ASSERT_TRUE(game->walls.load(*p.picture));
    MapGame::avatar_t& a = game->avatar;
    const GenericAlignedBox<float> box(-0.02f, 0.02f, 0.0225f, -0.0225f);

    struct Case {
        const char* name;
        float x, y, view_x, view_y;
        float want_x, want_y;
    };
    const Case cases[] = {
        // Straddling two wall cells of the wall: each pushes by the overlap, so twice.
        {"two cells", 1.5f, 0.51f, 1.0f, 1.0f, 1.5f, 0.51f + 2 * 0.0125f},
        {"one cell", 1.2f, 0.51f, 1.0f, 1.0f, 1.2f, 0.51f + 0.0125f},
        {"clear of the wall", 1.2f, 0.6f, 1.0f, 1.0f, 1.2f, 0.6f},
        // The view centre of a new game is (0, 0): no wall box lies near the avatar.
        {"first step of a game", 1.2f, 0.51f, 0.0f, 0.0f, 1.2f, 0.51f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a.x = c.x;
        a.y = c.y;
        game->view_x = c.view_x;
        game->view_y = c.view_y;
        WallNeighbourhood n = WallGrid::neighbourhood(game->walls, a.x, a.y);
        wall_push_out(*game, n, box.translated(a.x, a.y));
        EXPECT_NEAR(a.x, c.want_x, 1e-5f);
        EXPECT_NEAR(a.y, c.want_y, 1e-5f);
    }
    // An empty neighbourhood pushes nothing.
    a.x = 1.2f;
    a.y = 0.51f;
    game->view_x = game->view_y = 1.0f;
    WallNeighbourhood empty{};
    empty.empty = true;
    wall_push_out(*game, empty, box.translated(a.x, a.y));
    EXPECT_EQ(a.y, 0.51f);
}

}  // namespace
