// ctest-labels: display
#include "intro/visuals_mesh.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/intro/gl_window.h"

namespace {

// Calls gl_window() during static initialisation so a window exists before any test; the pointer
// is never read.
[[maybe_unused]] auto* const window = gl_window();

using visuals::Mesh;
using visuals::Vec4;

// Pooled, interleaved and without vertex colours: the layout most tests here build.
constexpr uint32_t pooled_flags = MESH_POOLED | MESH_INTERLEAVED | MESH_NO_COLOURS;

// Begins, fills and commits a mesh with the given vertices (x, y), indices and colours.
void build(Mesh& mesh, uint32_t flags, const std::vector<Vec4>& vertices, const std::vector<uint32_t>& indices,
           const std::vector<Vec4>& colours = {}) {
    Vec4 *positions = nullptr, *colour_out = nullptr, *texcoords = nullptr;
    uint32_t* index_out = nullptr;
    // A colour pointer is requested only when colours are given, so colourless meshes never
    // receive one.
    ASSERT_TRUE(mesh.begin(flags, uint32_t(vertices.size()), uint32_t(indices.size()), &positions,
                           colours.empty() ? nullptr : &colour_out, &texcoords, &index_out));
    for (size_t i = 0; i < vertices.size(); i++) positions[i] = vertices[i];
    for (size_t i = 0; i < colours.size(); i++) colour_out[i] = colours[i];
    for (size_t i = 0; i < indices.size(); i++) index_out[i] = indices[i];
    mesh.commit();
}

// Covers the window's left half, x -1 to 0, drawn as two triangles by quad_indices.
const std::vector<Vec4> left_quad = {{-1, -1, 0, 0}, {0, -1, 0, 0}, {0, 1, 0, 0}, {-1, 1, 0, 0}};
const std::vector<uint32_t> quad_indices = {0, 1, 2, 0, 2, 3};
const std::vector<Vec4> right_triangle = {{0.2f, -0.8f, 0, 0}, {0.9f, -0.8f, 0, 0}, {0.9f, 0.8f, 0, 0}};
const std::vector<uint32_t> triangle_indices = {0, 1, 2};

// Pixels inside the left quad, inside the right triangle, and in the left half outside both
// (where a triangle joining the two would fall).
constexpr int left_x = 16, left_y = 32;
constexpr int right_x = 57, right_y = 48;
constexpr int between_x = 22, between_y = 9;

class MeshGl : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_gl();
        VertexPool::may_allocate = [](size_t) { return true; };
    }
    // Restores the permissive allocator so a test that refuses allocation cannot affect later
    // ones.
    void TearDown() override { VertexPool::may_allocate = [](size_t) { return true; }; }
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t from = 0;
    // Splits on '\n'; the last piece is kept only when non-empty, so "a\nb\n" and "a\nb" both give
    // {"a", "b"}.
    for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1) out.push_back(text.substr(from, at - from));
    if (from < text.size()) out.push_back(text.substr(from));
    return out;
}

TEST(VertexPoolLife, AllocatesOnFirstBeginGrowsToExactlyTheLargestMeshAndFreesAtExit) {
    // VERTEX_POOL_PROBE runs the probe program; its whole stdout is read, and a non-zero exit
    // fails the test.
    FILE* probe = popen(VERTEX_POOL_PROBE, "r");
    ASSERT_NE(probe, nullptr);
    std::string out;
    char chunk[256];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, probe)) > 0;) out.append(chunk, n);
    ASSERT_EQ(pclose(probe), 0);
    // The first pooled begin allocates room for 1024 entries though three vertices are asked for;
    // later growth goes exactly to 1500 vertices and 2000 indices, and frees come only after
    // "end".
    const std::vector<std::string> expected = {
        "reinit: hello",  // the generator, at start-up
        "start",
        "Allocating buffer for 1024 * 16",
        "Allocating buffer for 1024 * 16",
        "Allocating buffer for 1024 * 16",
        "Allocating buffer for 1024 * 16",
        "Allocating buffer for 1024 * 4",
        "begun",
        "capacities 1024 1024 1024 1024 1024, indices 3",
        "capacities 1500 1500 1500 1500 1500, indices 2000",
        "capacities 1500 1500 1500 1500 1500, indices 33",  // a smaller mesh shrinks nothing
        "end",
        "Freeing 33",  // the index capacity of the last begin
        "Freeing 1500",
        "Freeing 1500",
        "Freeing 1500",
        "Freeing 1500",
    };
    EXPECT_EQ(lines(out), expected);
}

TEST_F(MeshGl, PooledAndOwnedMeshesDrawInTheirColourFormat) {
    struct Case {
        uint32_t flags;
        uint32_t expected;  // the quad's pixel: green from glColor, red from the vertex colours
    };
    const Case cases[] = {
        {pooled_flags, 0xff00ff00},
        {MESH_POOLED | MESH_INTERLEAVED, 0xffff0000},
        {MESH_INTERLEAVED | MESH_NO_COLOURS, 0xff00ff00},
        {MESH_INTERLEAVED, 0xffff0000},
    };
    const std::vector<Vec4> red(4, Vec4{1, 0, 0, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        reset_gl();
        glColor4f(0, 1, 0, 1);
        Mesh mesh;
        // Vertex colours are passed only to layouts that keep them, so green shows where
        // MESH_NO_COLOURS is set and red elsewhere.
        build(mesh, c.flags, left_quad, quad_indices, (c.flags & MESH_NO_COLOURS) ? std::vector<Vec4>{} : red);
        if (!(c.flags & MESH_POOLED)) {
            EXPECT_NE(mesh.front().colours, nullptr);  // allocated even without colours
        }
        mesh.draw();
        EXPECT_EQ(pixel_at(left_x, left_y), c.expected);
        // The right triangle's pixel stays black: nothing but the quad was drawn.
        EXPECT_EQ(pixel_at(right_x, right_y), 0xff000000u);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(MeshGl, NothingIsDrawnWithoutIndicesOrBeforeAnyCommit) {
    // Both a pooled and an owned layout are checked.
    for (uint32_t flags : {pooled_flags, uint32_t(MESH_INTERLEAVED | MESH_NO_COLOURS)}) {
        SCOPED_TRACE(flags);
        Mesh fresh;
        // A mesh that was never committed must draw nothing and not fail.
        fresh.draw();
        Mesh mesh;
        Vec4 *positions, *texcoords;
        uint32_t* indices;
        ASSERT_TRUE(mesh.begin(flags, 4, 6, &positions, nullptr, &texcoords, &indices));
        for (int i = 0; i < 4; i++) positions[i] = left_quad[i];
        for (int i = 0; i < 6; i++) indices[i] = quad_indices[i];
        // Commits four vertices but no indices, so the filled index array must not be used.
        mesh.commit(4, 0);
        mesh.draw();
        EXPECT_EQ(pixel_at(left_x, left_y), 0xff000000u);
    }
}

TEST_F(MeshGl, AStalePooledMeshDrawsOnlyWhatTheNewestPooledMeshCommitted) {
    Mesh older, newer;
    build(older, pooled_flags, left_quad, quad_indices);
    older.draw();
    ASSERT_EQ(pixel_at(left_x, left_y), 0xffffffffu);

    reset_gl();
    build(newer, pooled_flags, right_triangle, triangle_indices);
    // A pooled mesh draws from the pool, so older now shows newer's triangle.
    older.draw();  // too late: the pool holds the newer mesh now
    EXPECT_EQ(pixel_at(right_x, right_y), 0xffffffffu);
    EXPECT_EQ(pixel_at(left_x, left_y), 0xff000000u);
    // The older index count reaches past the three indices committed; what lies there is left
    // over from the older mesh and must not be drawn.
    EXPECT_EQ(pixel_at(between_x, between_y), 0xff000000u);
}

TEST_F(MeshGl, ASecondCommitWithoutBeginOverflowsThePoolCountsAndDrawsWithinThePool) {
    // A mesh whose two buffers are both pooled and as large as the pool.
    std::vector<Vec4> vertices(1500, Vec4{0, 0, 0, 0});
    for (int i = 0; i < 4; i++) vertices[i] = left_quad[i];
    Mesh mesh;
    build(mesh, pooled_flags, vertices, quad_indices);
    build(mesh, pooled_flags, vertices, quad_indices);
    const VertexPool& pool = VertexPool::instance();
    ASSERT_EQ(pool.positions.capacity, 1500u);

    testing::internal::CaptureStdout();
    // A commit without a fresh begin adds the counts again: each vertex array reports 1500 + 1500
    // against its capacity 1500, and the indices 6 + 6 against 6. The total grows to 3000 while
    // each array's count stays at its capacity.
    mesh.commit();
    const std::vector<std::string> expected = {
        "buffer overflow! (1500 + 1500/ 1500)", "buffer overflow! (1500 + 1500/ 1500)",
        "buffer overflow! (1500 + 1500/ 1500)", "buffer overflow! (1500 + 1500/ 1500)",
        "buffer overflow! (6 + 6/ 6)",
    };
    EXPECT_EQ(lines(testing::internal::GetCapturedStdout()), expected);
    EXPECT_EQ(pool.vertex_total, 3000u);
    EXPECT_EQ(pool.positions.count, 1500u);

    mesh.draw();  // interleaves what the pool holds, not the 3000 vertices counted
    EXPECT_EQ(pixel_at(left_x, left_y), 0xffffffffu);
    // Interleaving did not grow past the pool's capacity.
    EXPECT_EQ(pool.interleaved.capacity, 1500u);
}

TEST_F(MeshGl, APoolArrayWhoseGrowthFailedHasCapacityZeroAndRefusesLaterBegins) {
    VertexPool& pool = VertexPool::instance();
    Mesh mesh;
    Vec4 *positions, *texcoords;
    uint32_t* indices;

    VertexPool::may_allocate = [](size_t) { return false; };
    testing::internal::CaptureStdout();
    // One more than the capacity forces growth, which may_allocate refuses.
    const uint32_t large = pool.positions.capacity + 1;
    EXPECT_FALSE(mesh.begin(pooled_flags, large, 3, &positions, nullptr, &texcoords, &indices));
    // One message per array that tried to grow, five in all.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Out of memory\nOut of memory\nOut of memory\n"
                                                          "Out of memory\nOut of memory\n");
    // A refused begin hands back null pointers.
    EXPECT_EQ(positions, nullptr);
    EXPECT_EQ(indices, nullptr);
    for (auto* array : {&pool.positions, &pool.colours, &pool.texcoords, &pool.normals}) {
        EXPECT_EQ(array->capacity, 0u);
        EXPECT_EQ(array->data, nullptr);
    }
    EXPECT_EQ(pool.interleaved.capacity, 0u);
    // Committing and drawing a refused mesh must not crash.
    mesh.commit();
    mesh.draw();

    // A small mesh that would have fitted before is refused too, while memory stays short...
    testing::internal::CaptureStdout();
    EXPECT_FALSE(mesh.begin(pooled_flags, 4, 6, &positions, nullptr, &texcoords, &indices));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Out of memory"), std::string::npos);
    EXPECT_EQ(positions, nullptr);

    // ...and the pool grows again once it can.
    VertexPool::may_allocate = [](size_t) { return true; };
    Mesh later;
    build(later, pooled_flags, left_quad, quad_indices);
    // Growth after a failure goes to exactly the four vertices asked for.
    EXPECT_EQ(pool.positions.capacity, 4u);
    later.draw();
    EXPECT_EQ(pixel_at(left_x, left_y), 0xffffffffu);
}

TEST(Interleave, WritesTexcoordsColoursNormalsAndPositionsInThatOrder) {
    const Vec4 texcoords[2] = {{1, 2, 9, 9}, {3, 4, 9, 9}};
    const Vec4 colours[2] = {{5, 6, 7, 8}, {15, 16, 17, 18}};
    const Vec4 positions[2] = {{21, 22, 23, 9}, {31, 32, 33, 9}};
    struct Case {
        unsigned stride, colour_floats;
        const Vec4* texcoords;
        std::vector<float> expected;
    };
    // Each vertex takes two texcoord floats, colour_floats colour floats, three zeros for the null
    // normals and three position floats; stride 12 is 2 + 4 + 3 + 3 and stride 8 is 2 + 0 + 3 + 3.
    // Only the leading components are copied, so the 9s never appear, and null texcoords give
    // zeros.
    const Case cases[] = {
        {12, 4, texcoords, {1, 2, 5, 6, 7, 8, 0, 0, 0, 21, 22, 23, 3, 4, 15, 16, 17, 18, 0, 0, 0, 31, 32, 33}},
        {8, 0, texcoords, {1, 2, 0, 0, 0, 21, 22, 23, 3, 4, 0, 0, 0, 31, 32, 33}},
        {8, 0, nullptr, {0, 0, 0, 0, 0, 21, 22, 23, 0, 0, 0, 0, 0, 31, 32, 33}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stride);
        // Filled with -1 so any float the call leaves unwritten shows up.
        std::vector<float> out(c.expected.size(), -1);
        interleave_vertices(out.data(), c.stride, 2, c.colour_floats, 3, 3, 2, c.texcoords, colours, nullptr,
                            positions);
        EXPECT_EQ(out, c.expected);
    }
}

}  // namespace
