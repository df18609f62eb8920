/*
 * Checks two of the avatar's visual producers, each pointed at the game and then filled through
 * fulfil. The head is a three-vertex wedge built from the avatar box. The transform is a 4x4
 * matrix built from the avatar position, the view position and the four facing keys. Both use a
 * view scale of 2.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "intro/game.h"
#include "intro/visuals_material.h"
#include "intro/visuals_mesh.h"
#include "tests/intro/map_picture.h"

namespace {

TEST(AvatarHead, IsAColouredWedgeMadeFromTheBoxAtTheViewScale) {
    quiet_game game;
    MapGame::avatar_t& a = game->avatar;
    a.box = GenericAlignedBox<float>(-0.02f, 0.02f, 0.0225f, -0.0225f);
    a.head.game = game.game;
    testing::internal::CaptureStdout();  // the pool's first allocation
    visuals::Mesh mesh;
    a.head.fulfil(mesh);
    testing::internal::GetCapturedStdout();
    const MeshBuffer& b = mesh.front();
    ASSERT_EQ(b.vertex_count, 3u);
    ASSERT_EQ(b.index_count, 3u);
    EXPECT_EQ(b.flags, uint32_t(MESH_POOLED | MESH_INTERLEAVED));
    // Scale 2: the box spans 0.08 across, 0.09 high.
    const float w = 0.08f, x0 = w * -0.33333334f;
    const float want[3][2] = {{x0, 0.045f}, {x0, -0.045f}, {x0 + w, 0.0f}};
    for (int v = 0; v < 3; ++v) {
        EXPECT_FLOAT_EQ(b.positions[v].x, want[v][0]) << v;
        EXPECT_FLOAT_EQ(b.positions[v].y, want[v][1]) << v;
        EXPECT_EQ(b.positions[v].z, 0.0f);
        EXPECT_EQ(b.positions[v].w, 0.0f);
        EXPECT_EQ(b.indices[v], uint32_t(v));
        EXPECT_EQ(b.colours[v].x, v == 2 ? 0.4f : 0.8f);
        EXPECT_EQ(b.colours[v].y, 1.0f);
        EXPECT_EQ(b.colours[v].z, 0.5f);
        EXPECT_EQ(b.colours[v].w, 0.25f);
    }
    // The centroid sits on the origin horizontally.
    EXPECT_NEAR(b.positions[0].x + b.positions[1].x + b.positions[2].x, 0.0f, 1e-7f);
}

TEST(AvatarTransform, MovesToTheViewPositionTurnedTowardTheFacingKeys) {
    quiet_game game;
    MapGame::avatar_t& a = game->avatar;
    a.transform.game = game.game;
    a.x = 3.25f;
    a.y = 7.5f;
    game->view_x = 3.0f;
    game->view_y = 8.0f;
    const double pi = 3.14159265358979323846;
    struct Case {
        bool left, right, up, down;
        double angle;
    };
    // Where both keys of a pair are held, right and up win: left+right gives 0, left+right+up
    // gives pi/4, and up+down gives pi/2. No key gives 2 pi, which has the same cosine and sine as
    // 0.
    const Case cases[] = {
        {false, false, false, false, 2 * pi}, {false, true, false, false, 0},
        {false, true, true, false, pi / 4},   {false, false, true, false, pi / 2},
        {true, false, true, false, 3 * pi / 4}, {true, false, false, false, pi},
        {true, false, false, true, 5 * pi / 4}, {false, false, false, true, 3 * pi / 2},
        {false, true, false, true, -pi / 4},  {true, true, false, false, 0},
        {true, true, true, false, pi / 4},    {false, false, true, true, pi / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << c.right << c.up << c.down);
        a.facing[0] = c.left;
        a.facing[1] = c.right;
        a.facing[2] = c.up;
        a.facing[3] = c.down;
        visuals::Transform t;
        for (float& e : t.m) e = 99.0f;  // every element is written
        a.transform.fulfil(t);
        const float cs = float(std::cos(c.angle)), sn = float(std::sin(c.angle));
        // The rotation fills elements 0, 1, 4 and 5, and the translation sits in elements 12 and
        // 13. At scale 2 the translation is (3.25 - 3) x 2 = 0.5 and (7.5 - 8) x 2 = -1.
        const float want[16] = {cs, sn, 0, 0, -sn, cs, 0, 0, 0, 0, 1, 0, 0.5f, -1.0f, 0, 1};
        for (int e = 0; e < 16; ++e) EXPECT_NEAR(t.m[e], want[e], 1e-6f) << "element " << e;
    }
}

}  // namespace
