// ctest-labels: display
// The play scene, its map inset and its content: the projection and camera by level, the
// wall squares and the inset's cells by their pixels, the click times handed on after a
// pick-up, the crosses' creep, the glow material, and the object units and transforms.
#include "intro/play_scene.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "intro/hud.h"
#include "intro/keys.h"
#include "intro/levels.h"
#include "intro/scene_content.h"
#include "tests/intro/map_picture.h"
#include "tests/intro/play_window.h"

namespace {

[[maybe_unused]] auto* const window = play_window();

constexpr float aspect = 1.3333334f;

// A game in play on a 4 x 4 map whose walls are given by the picture, the avatar at (1, 1).
struct Scene : testing::Test {
    quiet_game game;
    ClickEventBuffer& clicks = game->click_buffers[1];

    void load(const std::vector<std::string>& rows) {
        map_picture picture(rows);
        ASSERT_TRUE(game->walls.load(*picture.picture));
    }
    void SetUp() override {
        load({"....", "....", "....", "...."});
        intro_start_play(game.game);
        game->reset_pending = false;
        game->avatar.x = game->avatar.y = 1.0f;
        game->view_x = game->view_y = 1.0f;
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    void draw(double elapsed = 0) {
        clicks.count = 0;
        const MapGame::avatar_t& a = game->avatar;
        const WallNeighbourhood around = WallGrid::neighbourhood(game->walls, a.x, a.y);
        draw_play_scene(game.game, elapsed, &clicks, around);
    }
    void put(unsigned number, int32_t kind, int32_t representation) {
        MapGame::object_slot_t& s = game->objects[number / 4];
        s.present[number % 4] = true;
        s.kind[number % 4] = kind;
        s.representation[number % 4] = representation;
        s.box[number % 4] = GenericAlignedBox<float>(-0.017f, 0.017f, 0.017f, -0.017f);
        s.position[number % 4] = {1.5f, 1.5f};
    }
};

TEST_F(Scene, ProjectionAndCameraByLevel) {
    game->level = 0;
    draw();
    double m[16];
    glGetDoublev(GL_PROJECTION_MATRIX, m);
    EXPECT_FLOAT_EQ(float(m[0]), 1.0f / aspect);  // glOrtho(-4/3, 4/3, -1, 1, -1, 10)
    EXPECT_FLOAT_EQ(float(m[5]), 1.0f);
    EXPECT_FLOAT_EQ(float(m[14]), -9.0f / 11.0f);

    // After gluPerspective(fovy, 4/3, 1, 10) and gluLookAt at distance e the projection's
    // last column holds the eye distance, and its second diagonal element 1 / tan(fovy / 2).
    struct Case {
        int level;
        double since_start, fovy, eye;
    } cases[] = {
        {1, 0, 45, 2.6}, {2, 1000, 52.5, 2.6 - 0.375}, {3, 2000, 60, 1.85}, {3, 9000, 60, 1.85},
        {1, -500, 45, 2.6},  // a clock before the level's start: no zoom
    };
    for (const Case& c : cases) {
        game->level = c.level;
        game->level_start = 5000;
        game->clock = 5000 + c.since_start;
        draw();
        glGetDoublev(GL_PROJECTION_MATRIX, m);
        const double f = 1.0 / std::tan(c.fovy * M_PI / 360.0);
        EXPECT_NEAR(m[5], f, 1e-5) << c.level << " " << c.since_start;
        EXPECT_NEAR(m[0], f / (4.0 / 3.0), 1e-5);
        EXPECT_NEAR(m[15], c.eye, 1e-6);
        double mv[16];
        glGetDoublev(GL_MODELVIEW_MATRIX, mv);
        EXPECT_EQ(mv[0], 1.0);
        EXPECT_EQ(mv[12], 0.0);
    }
}

TEST_F(Scene, WallsAroundTheAvatarAreWhiteSquaresAndTheInsetShowsThem) {
    // Rows from the top (y = 3) down: walls in the avatar's cell (1, 1), to its right (2, 1)
    // and to its upper left (0, 2).
    load({"....", "#...", ".##.", "...."});
    game->level = 0;
    draw();
    EXPECT_EQ(red(pixel_at_view(0.6f, 0.6f, aspect)), 255) << "the centre cell is a wall";
    EXPECT_EQ(red(pixel_at_view(1.2f, 0.3f, aspect)), 255) << "the right neighbour's near half";
    EXPECT_EQ(red(pixel_at_view(-1.2f, 0.3f, aspect)), 0) << "the open left neighbour";

    // The inset's cells: 0.06 wide from (-0.81, -0.81), row 0 at the top, column 0 left.
    const float s = 0.03f;
    auto cell = [&](int r, int c) {
        return pixel_at_view(-0.81f + 2 * c * s + s, -0.81f + (4 - 2 * r) * s + s, aspect);
    };
    // Over the white centre cell: the backdrop halves it to grey, a wall cell brings it
    // back to 191, an open cell tints it cyan.
    const uint32_t upper_left = cell(0, 0), above = cell(0, 1), right = cell(1, 2);
    EXPECT_NEAR(red(upper_left), 191, 3) << std::hex << upper_left;
    EXPECT_NEAR(blue(upper_left), 191, 3);
    EXPECT_NEAR(red(above), 64, 3) << std::hex << above;
    EXPECT_NEAR(green(above), 191, 3);
    EXPECT_NEAR(blue(above), 191, 3);
    EXPECT_NEAR(red(right), 191, 3) << std::hex << right;
    EXPECT_NEAR(red(cell(1, 0)), 64, 3) << "the open left neighbour";
    // The backdrop's margin, half an item size beyond the cells: -0.81375 to -0.62625.
    EXPECT_NEAR(red(pixel_at_view(-0.812f, -0.7f, aspect)), 128, 3);
    EXPECT_EQ(red(pixel_at_view(-0.816f, -0.7f, aspect)), 255) << "outside the backdrop";
}

TEST_F(Scene, InsetMarkerSitsInTheCentreCell) {
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -1, 10);
    game->avatar.x = 1.25f;  // half a view unit right of the view centre
    draw_map_inset(game.game, WallGrid::neighbourhood(game->walls, 1.0f, 1.0f));
    // Marker: 0.0096 x 0.0108 around (-0.72 + 0.03 * 0.5, -0.72).
    const uint32_t on = pixel_at_view(-0.705f, -0.72f);
    EXPECT_GT(red(on), 150) << std::hex << on;
    EXPECT_LT(green(on), 100);
    const uint32_t off = pixel_at_view(-0.72f - 0.012f, -0.72f);
    EXPECT_LT(red(off), 10) << std::hex << off;
}

TEST_F(Scene, APickUpsTimeIsHandedOnFor300Ms) {
    game->avatar.last_pickup = 1000;
    for (double clock : {1000.0, 1150.0, 1300.0, 1320.0}) {
        game->clock = clock;
        draw();
        if (clock <= 1300) {
            ASSERT_EQ(clicks.count, 1u) << clock;
            EXPECT_EQ(clicks.data[0], 1000.0);
        } else {
            EXPECT_EQ(clicks.count, 0u) << clock;
        }
    }
}

TEST_F(Scene, CrossesCreepTowardTheLevelsSize) {
    DrawCross& cross = scene_cross_shape(game.game);
    const float item = 0.0075f;
    cross.length = 0.0f;  // as made, whatever earlier frames left
    cross.thickness = 1.2f * item;
    game->level = 0;
    draw();
    EXPECT_FLOAT_EQ(cross.length, 0.0011111111f);
    for (int i = 0; i < 200; ++i) draw();
    EXPECT_FLOAT_EQ(cross.thickness, 1.2f * item);
    EXPECT_NEAR(cross.length, 0.0625f, 0.0011112f);
    game->level = 1;
    draw();
    const float first = cross.thickness;
    draw();
    const float second = cross.thickness;
    draw();
    EXPECT_NE(first, second) << "within a step of its target it swings around it";
    EXPECT_EQ(cross.thickness, first);
    EXPECT_NEAR((first + second) / 2, 1.1f * item, 0.0006f);
    EXPECT_EQ(scene_cross_transforms().count, 169u);
}

TEST_F(Scene, GlowColourBeforeAndAfterATouch) {
    draw();
    const float* c = scene_avatar_glow_material(game.game).front().colour;
    EXPECT_FLOAT_EQ(c[0], 0.18f);
    EXPECT_FLOAT_EQ(c[1], 0.45f);
    EXPECT_FLOAT_EQ(c[2], 0.135f);
    EXPECT_FLOAT_EQ(c[3], 0.3105f);
    game->clock = 3000;
    game->avatar.spot_time = 2900;
    game->avatar.glow = DecayEnvelope(0.01, 1000.0);
    draw();
    c = scene_avatar_glow_material(game.game).front().colour;
    EXPECT_FLOAT_EQ(c[0], 0.4f);
    EXPECT_FLOAT_EQ(c[1], 1.0f);
    EXPECT_FLOAT_EQ(c[2], 0.3f);
    EXPECT_FLOAT_EQ(c[3], 0.69f);
}

// The units of a scene in the order they were appended.
std::vector<const visuals::RenderUnit*> units_of(const visuals::Scene& scene) {
    std::vector<const visuals::RenderUnit*> out;
    if (!scene.units) return out;
    const List<visuals::RenderUnit>* node = scene.units->next;  // the first
    do {
        out.push_back(&node->value);
        node = node->next;
    } while (node != scene.units->next);
    return out;
}

uint32_t vertices_of(Promise<visuals::Mesh>& shape) {
    visuals::Mesh mesh;
    shape.fulfil(mesh);
    return mesh.front().vertex_count;
}

TEST_F(Scene, AnItemsFlowersCloseUpWithTheirLastPetal) {
    put(0, OBJECT_ITEM, REPRESENTATION_ITEM);
    visuals::Scene scene;
    // At t = -1 the second flower's turn has a sine of 0 (the item sits at view (1, 1)).
    draw_objects(game.game, -1, scene);
    const std::vector<const visuals::RenderUnit*> units = units_of(scene);
    ASSERT_EQ(units.size(), 3u);
    struct Case {
        const char* name;
        unsigned unit;
        float step;
        uint32_t petals;
    } cases[] = {
        {"first flower", 0, 0.6154797f, 11},
        // pi / 6 rounded to float: twelve petals once round. Two ulps less close a 13th over
        // the first.
        {"second flower", 1, 0.5235988f, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* flower = dynamic_cast<DrawFlower*>(units[c.unit]->front().mesh);
        ASSERT_NE(flower, nullptr);
        EXPECT_FLOAT_EQ(flower->petal_step, c.step);
        EXPECT_EQ(DrawFlower::petals(flower->petal_step).total, c.petals);
        EXPECT_EQ(vertices_of(*flower), 4 * c.petals);
    }
    const float a1 = float(std::acos(1.0 / std::sqrt(12.0)));
    EXPECT_EQ(scene_object_transforms().data[1].angle_z, a1);
}

TEST_F(Scene, RingsStayWithinThePickUpPulseWhenTheClockMovesBack) {
    const float full_box = 0.045f * 2.0f;  // the box's height at the view scale
    auto rings = [&](double since_pickup) {
        game->avatar.last_pickup = 10000;
        game->clock = 10000 + since_pickup;
        visuals::Scene scene;
        build_avatar_units(game->avatar, game.game, scene);
        const std::vector<const visuals::RenderUnit*> units = units_of(scene);
        EXPECT_EQ(units.size(), 3u);
        return std::make_pair(dynamic_cast<DrawArc*>(units.at(1)->front().mesh),
                              dynamic_cast<DrawArc*>(units.at(2)->front().mesh));
    };
    const auto just_after = rings(0);
    ASSERT_NE(just_after.second, nullptr);
    // Counted from the segment rule rather than built: a ring swollen without bound would ask
    // the vertex pool for gigabytes.
    auto ring_vertices = [](const DrawArc& r) {
        return 4 * DrawDisc::segments(r.radius, r.start_angle, r.end_angle).count;
    };
    const uint32_t most = ring_vertices(*just_after.second);
    EXPECT_NEAR(just_after.second->radius / (1.3f * full_box), 1.65f, 1e-5);

    struct Case {
        double since_pickup;
        float swell;
    } cases[] = {
        {425, 1.0f + 0.65f * 0.1f}, {900, 1.0f},  // the pulse as it fades
        // The clock moved back to before the pick-up: an age below 0 counts as 0.
        {-1, 1.65f}, {-3000, 1.65f}, {-6000, 1.65f}, {-20000, 1.65f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.since_pickup);
        const auto ring = rings(c.since_pickup);
        for (DrawArc* r : {ring.first, ring.second}) {
            ASSERT_NE(r, nullptr);
            EXPECT_LE(ring_vertices(*r), most);
        }
        EXPECT_NEAR(ring.second->radius / (1.3f * full_box), c.swell, 1e-3);
        EXPECT_NEAR(ring.first->radius / (0.8f * full_box), c.swell, 1e-3);
    }
}

TEST_F(Scene, ObjectsGetUnitsByRepresentationAndFillTheTransformsExactly) {
    for (unsigned n = 0; n < 84; ++n) put(n, OBJECT_ITEM, REPRESENTATION_ITEM);
    visuals::Scene units;
    testing::internal::CaptureStdout();
    draw_objects(game.game, 0, units);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("overflow"), std::string::npos);
    EXPECT_EQ(List<visuals::RenderUnit>::length(units.units), 252u);
    EXPECT_EQ(scene_object_transforms().count, 252u);
    EXPECT_EQ(scene_object_transforms().capacity, 252u);

    struct Case {
        int32_t kind, representation;
        unsigned units;
        bool white_square;
    } cases[] = {
        {OBJECT_BLOCK, REPRESENTATION_ITEM, 3, true},  // a white square under the flower
        {OBJECT_FLY, REPRESENTATION_FLY, 1, false},
        {OBJECT_CHALLENGE_TARGET, REPRESENTATION_CHALLENGE_TARGET, 1, false},
        {OBJECT_DOOR, REPRESENTATION_DOOR, 0, false},
    };
    for (const Case& c : cases) {
        for (auto& slot : game->objects)
            for (bool& p : slot.present) p = false;
        put(0, c.kind, c.representation);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, -1, 10);
        visuals::Scene one;
        draw_objects(game.game, 0, one);
        EXPECT_EQ(List<visuals::RenderUnit>::length(one.units), c.units) << c.kind;
        // Drawn at view (1, 1): the object's square reaches from 0.966 to 1.034; read inside.
        const uint32_t p = pixel_at_view(0.99f, 0.99f);
        if (c.white_square) {
            EXPECT_EQ(p & 0xFFFFFF, 0xFFFFFFu) << std::hex << p;
        }
        if (c.kind == OBJECT_DOOR) {
            EXPECT_GT(red(p), 200) << std::hex << p;  // orange
            EXPECT_LT(blue(p), 60);
        }
    }
}

}  // namespace
