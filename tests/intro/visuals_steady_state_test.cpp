// ctest-labels: display
// The render core's frame allocates nothing but one node per unit and one sort buffer once the
// vertex pool has grown: this program counts every operator new while a window draws.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "intro/object_transform.h"
#include "intro/shapes.h"
#include "intro/visuals_scene.h"
#include "tests/intro/gl_window.h"
#include "tests/support/counting_new.h"

using counting_new::allocations_in;

namespace {

// Calls gl_window() once during static initialisation, before any test body runs.
[[maybe_unused]] auto* const window = gl_window();

// A frame like the play scene's: 169 crosses, the avatar's head and two rings, 84 flowers of
// three units each.
struct Frame {
    DrawCross cross{0.0625f, 0.009f};
    DrawIsoceleTriangle head{0.05f, 0.04f};
    DrawArc ring{1, 0, float(2 * M_PI), 1};
    DrawArc outer_ring{1.3f, 0, float(2 * M_PI), 1};
    DrawFlower petals_a{0.6154797f}, petals_b{0.5235988f};
    DrawDisc heart{0.25f, 0, float(2 * M_PI)};
    Material crosses, opaque, glow;
    // 169 cross placements, one avatar placement and 252 for 84 flowers of three units.
    std::vector<ObjectTransform> placements = std::vector<ObjectTransform>(169 + 1 + 252);

    Frame() {
        crosses.set(MATERIAL_ADDITIVE, 0.05f, 0.6f, 0.16f, 0.66f);
        opaque.set(0, 0.4f, 1, 0.3f, 0.6f);
        glow.set(MATERIAL_ADDITIVE, 0.18f, 0.45f, 0.135f, 0.3105f);
        for (size_t i = 0; i < placements.size(); i++) {
            // Lays placements on a 13 by 13 grid: x = (i % 13) / 6.5 - 1 runs from -1 at i = 0 to
            // about 0.846 at i = 12, and y repeats every 169 entries.
            placements[i].x = float(i % 13) / 6.5f - 1;
            placements[i].y = float(i / 13 % 13) / 6.5f - 1;
            placements[i].scale = 0.05f;
            placements[i].angle_z = float(i) * 0.01f;
        }
    }

    // Appends 169 + 3 + 252 = 424 units. The avatar's three share one placement; every other unit
    // has its own.
    void fill(visuals::Scene& scene) {
        size_t p = 0;
        for (int i = 0; i < 169; i++) scene.append().set(&crosses, &cross, &placements[p++]);
        ObjectTransform& avatar = placements[p++];
        scene.append().set(&opaque, &head, &avatar);
        scene.append().set(&glow, &ring, &avatar);
        scene.append().set(&glow, &outer_ring, &avatar);
        for (int i = 0; i < 84; i++) {
            scene.append().set(&opaque, &petals_a, &placements[p++]);
            scene.append().set(&opaque, &petals_b, &placements[p++]);
            scene.append().set(&opaque, &heart, &placements[p++]);
        }
    }

    // One entry per distinct mesh promise in the frame, seven in all.
    std::vector<Promise<visuals::Mesh>*> shapes() {
        return {&cross, &head, &ring, &outer_ring, &petals_a, &petals_b, &heart};
    }
};

// Data pointers of the pool's six arrays; the defaulted == compares all six, so equality means
// none was reallocated.
struct PoolArrays {
    const void *positions, *colours, *texcoords, *normals, *indices, *interleaved;
    bool operator==(const PoolArrays&) const = default;
};

PoolArrays pool_arrays() {
    const VertexPool& pool = VertexPool::instance();
    return {pool.positions.data, pool.colours.data, pool.texcoords.data,
            pool.normals.data,   pool.indices.data, pool.interleaved.data};
}

TEST(SteadyState, PooledMeshesAreBuiltAndDrawnWithoutAllocatingOnceThePoolHasGrown) {
    reset_gl();
    Frame frame;
    DrawFly fly;
    std::vector<Promise<visuals::Mesh>*> shapes = frame.shapes();
    shapes.push_back(&fly);
    // Builds each shape into a fresh local Mesh and draws it, as a frame would.
    auto draw_all = [&] {
        for (Promise<visuals::Mesh>* shape : shapes) {
            visuals::Mesh mesh;
            shape->fulfil(mesh);
            mesh.draw();
        }
    };
    draw_all();  // grows the pool and lets the driver prepare its state
    const PoolArrays before = pool_arrays();
    // allocations_in counts operator new calls made while the lambda runs; three full rounds must
    // make none.
    EXPECT_EQ(allocations_in([&] {
                  for (int round = 0; round < 3; round++) draw_all();
              }),
              0);
    EXPECT_EQ(pool_arrays(), before);  // nothing reallocated either
}

TEST(SteadyState, ASceneAllocatesOneNodePerUnitAndOneSortBufferPerDraw) {
    reset_gl();
    Frame frame;
    {
        // A full scene drawn once first lets the pool and the sort buffer path grow before
        // counting starts.
        visuals::Scene warm_up;
        frame.fill(warm_up);
        warm_up.draw();
    }
    const PoolArrays before = pool_arrays();
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        visuals::Scene* scene = nullptr;
        EXPECT_EQ(allocations_in([&] {
                      scene = new visuals::Scene;
                      frame.fill(*scene);
                  }),
                  1 + 424);
        // Drawing makes exactly one allocation, the sort buffer.
        EXPECT_EQ(allocations_in([&] { scene->draw(); }), 1);
        // Deleting the scene allocates nothing.
        EXPECT_EQ(allocations_in([&] { delete scene; }), 0);
    }
    EXPECT_EQ(pool_arrays(), before);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
