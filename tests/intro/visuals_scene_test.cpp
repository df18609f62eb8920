// ctest-labels: display
#include "intro/visuals_scene.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "intro/object_transform.h"
#include "intro/shapes.h"
#include "tests/intro/gl_window.h"

namespace {

// Calls gl_window() once during static initialisation, before any test body runs; only the call's
// effect is wanted, so the pointer is marked unused.
[[maybe_unused]] auto* const window = gl_window();

using visuals::RenderUnit;
using visuals::Scene;

// Makes one RenderUnit per key and sorts pointers to them with RadixSort. It returns each sorted
// pointer's index into units, so equal keys that keep their input order show the sort is stable.
// Keys are cast to uint8_t, so only 0 to 255 stay as given.
std::vector<int> sorted_keys(std::vector<int> keys) {
    // units gets its full size before any address is taken; growing it later would move the units
    // and leave the pointers dangling.
    std::vector<RenderUnit> units(keys.size());
    std::vector<RenderUnit*> pointers;
    for (size_t i = 0; i < keys.size(); i++) {
        units[i].key = uint8_t(keys[i]);
        pointers.push_back(&units[i]);
    }
    RadixSort<RenderUnit*> sort(uint32_t(pointers.size()));
    sort.sort(pointers.data());
    std::vector<int> out;
    // Pointer difference against the array start gives the unit's original position.
    for (RenderUnit* u : pointers) out.push_back(int(u - units.data()));  // positions, to see stability
    return out;
}

TEST(RadixSort, OrdersByKeyAndKeepsTheOrderOfEqualKeys) {
    struct Case {
        std::vector<int> keys;
        std::vector<int> order;  // original positions in sorted order
    };
    // Worked case: {3, 2, 1, 0, 255, 128, 127} gives positions 3, 2, 1, 0 for keys 0 to 3, then 6,
    // 5, 4 for keys 127, 128, 255.
    const std::vector<Case> cases = {
        {{}, {}},
        {{1}, {0}},
        {{254, 1, 1, 254, 1}, {1, 2, 4, 0, 3}},
        {{255, 254, 1}, {2, 1, 0}},          // never set sorts after blended
        {{3, 2, 1, 0, 255, 128, 127}, {3, 2, 1, 0, 6, 5, 4}},
        {{7, 7, 7}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.size());
        EXPECT_EQ(sorted_keys(c.keys), c.order);
    }
    // Against the standard stable sort, on every byte value.
    std::mt19937 random(7);
    std::vector<int> keys(1024);
    for (int& k : keys) k = int(random() % 256);
    std::vector<int> expected(keys.size());
    for (size_t i = 0; i < keys.size(); i++) expected[i] = int(i);
    // Sorting indices by their key with a stable sort gives the reference order, with ties left in
    // index order.
    std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) { return keys[a] < keys[b]; });
    EXPECT_EQ(sorted_keys(keys), expected);
}

// Promises that note when they are asked, and what the GL state is then.
struct Seen {
    // Tag naming the unit and the promise, e.g. "A transform" or "A mesh".
    std::string name;
    bool blend, depth, cull;
    // The current modelview matrix, which GL returns in column-major order, so element 12 is the x
    // translation.
    float modelview[16];
};
// Shared log of every promise call; SetUp clears it and so does each case that reuses the fixture.
std::vector<Seen> seen;

// Snapshots the enable flags and the modelview matrix at the moment a promise is asked, so tests
// can check what draw had set up by then.
Seen look(const std::string& name) {
    Seen s{name, glIsEnabled(GL_BLEND) == GL_TRUE, glIsEnabled(GL_DEPTH_TEST) == GL_TRUE,
           glIsEnabled(GL_CULL_FACE) == GL_TRUE, {}};
    glGetFloatv(GL_MODELVIEW_MATRIX, s.modelview);
    return s;
}

struct NotedTransform : Promise<visuals::Transform> {
    std::string name;
    float offset = 0;
    explicit NotedTransform(std::string n, float offset = 0) : name(std::move(n)), offset(offset) {}
    // Logs first, so the matrix seen is the one in place before this transform is loaded.
    void fulfil(visuals::Transform& t) override {
        seen.push_back(look(name + " transform"));
        // Indices 0, 5, 10 and 15 are the diagonal of a 4x4 matrix, so this writes the identity;
        // m[12] then moves it by offset along x.
        for (int i = 0; i < 16; i++) t.m[i] = i % 5 == 0 ? 1.0f : 0.0f;
        t.m[12] = offset;
    }
};

struct NotedMesh : Promise<visuals::Mesh> {
    std::string name;
    explicit NotedMesh(std::string n) : name(std::move(n)) {}
    // Leaves the mesh untouched; its "<name> mesh" entry is what marks the unit as drawn.
    void fulfil(visuals::Mesh&) override { seen.push_back(look(name + " mesh")); }
};

// A named unit: its own promises, the material given.
struct Unit {
    NotedTransform transform;
    NotedMesh mesh;
    Unit(const std::string& name, float offset = 0) : transform(name, offset), mesh(name) {}
};

// Keeps only the mesh entries and strips the " mesh" suffix, giving unit names in the order their
// meshes were asked for.
std::vector<std::string> drawn_names() {
    std::vector<std::string> out;
    for (const Seen& s : seen) {
        const size_t space = s.name.find(" mesh");
        if (space != std::string::npos) out.push_back(s.name.substr(0, space));
    }
    return out;
}

class SceneGl : public ::testing::Test {
  protected:
    // Each test starts from reset GL state and an empty log. Flags 0 give key 1 and
    // MATERIAL_ADDITIVE gives key 254, as the next test checks.
    void SetUp() override {
        reset_gl();
        seen.clear();
        opaque.set(0);
        blended.set(MATERIAL_ADDITIVE);
    }
    Material opaque, blended;
};

TEST_F(SceneGl, DrawsTheLastAppendedFirstThenTheOthersInOrderOpaqueBeforeBlended) {
    struct Case {
        std::vector<std::string> appended;  // "U" opaque, "B" blended
        std::vector<std::string> drawn;
    };
    // The drawn order is the gathered order, with the last appended unit at the front, put through
    // a stable sort by key. For {B1, B2, B3, U1, U2, U3} that is U3 B1 B2 B3 U1 U2, which sorts to
    // U3 U1 U2 B1 B2 B3.
    const Case cases[] = {
        {{"U1", "U2", "U3"}, {"U3", "U1", "U2"}},
        {{"B1", "B2", "B3"}, {"B3", "B1", "B2"}},
        {{"U1", "U2", "U3", "B1", "B2", "B3"}, {"U1", "U2", "U3", "B3", "B1", "B2"}},
        {{"B1", "B2", "B3", "U1", "U2", "U3"}, {"U3", "U1", "U2", "B1", "B2", "B3"}},
        {{"B1", "U1", "B2", "U2"}, {"U2", "U1", "B1", "B2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.appended.size());
        seen.clear();
        // A deque keeps the earlier Units in place as more are added, so the promise pointers
        // handed to the scene stay valid.
        std::deque<Unit> units;
        {
            // The scene lives in an inner block so it is destroyed while the units it points to
            // still exist.
            Scene scene;
            for (const std::string& name : c.appended) {
                units.emplace_back(name);
                RenderUnit& u = scene.append();
                u.set(name[0] == 'U' ? &opaque : &blended, &units.back().mesh, &units.back().transform);
                // The key is fixed when set is called: 1 for the flag-free material, 254 for the
                // additive one.
                EXPECT_EQ(u.key, name[0] == 'U' ? 1 : 254);
            }
            scene.draw();
        }
        EXPECT_EQ(drawn_names(), c.drawn);
    }
}

TEST_F(SceneGl, AUnitNeverSetIsNotDrawnAndTheOthersAre) {
    Unit a("A"), b("B");
    Scene scene;
    scene.append().set(&opaque, &a.mesh, &a.transform);
    RenderUnit& never = scene.append();
    // An appended unit that is never set carries key 255, which sorts after every set unit and is
    // skipped at draw.
    EXPECT_EQ(never.key, 255);
    scene.append().set(&blended, &b.mesh, &b.transform);
    scene.draw();
    EXPECT_EQ(drawn_names(), (std::vector<std::string>{"A", "B"}));
}

// With 1500 appended, the last one leads and then only units 0 to 1022 follow, 1024 in all.
TEST_F(SceneGl, OnlyTheFirst1024UnitsGatheredAreDrawn) {
    std::deque<Unit> units;
    Scene scene;
    for (int i = 0; i < 1500; i++) {
        units.emplace_back(std::to_string(i));
        scene.append().set(&opaque, &units.back().mesh, &units.back().transform);
    }
    scene.draw();
    std::vector<std::string> expected = {"1499"};
    for (int i = 0; i < 1023; i++) expected.push_back(std::to_string(i));
    EXPECT_EQ(drawn_names(), expected);
}

TEST_F(SceneGl, EachUnitIsDrawnWithItsMaterialAndMatrixThenTheStateIsUndone) {
    Unit a("A", 0.5f);
    Scene scene;
    scene.append().set(&blended, &a.mesh, &a.transform);
    // Leaving the projection matrix selected and front faces culled checks that draw selects the
    // modelview matrix and resets the cull mode itself.
    glMatrixMode(GL_PROJECTION);
    glCullFace(GL_FRONT);
    scene.draw();
    // One transform entry and one mesh entry for the single unit.
    ASSERT_EQ(seen.size(), 2u);
    // Material first, then the transform is asked and loaded, then the mesh is built.
    EXPECT_TRUE(seen[0].blend);
    EXPECT_TRUE(seen[0].cull);
    // The transform is asked before its matrix is loaded, so the modelview still has no
    // translation then.
    EXPECT_EQ(seen[0].modelview[12], 0.0f);
    EXPECT_TRUE(seen[1].blend);
    EXPECT_FALSE(seen[1].depth);
    // By the time the mesh is built, the 0.5 offset is loaded and depth testing is off for the
    // blended material.
    EXPECT_EQ(seen[1].modelview[12], 0.5f);
    // Afterwards: identity, blending, depth and culling off, back faces culled next time.
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_EQ(m[12], 0.0f);
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_FALSE);
    EXPECT_EQ(glIsEnabled(GL_CULL_FACE), GL_FALSE);
    GLint mode = 0;
    glGetIntegerv(GL_CULL_FACE_MODE, &mode);
    EXPECT_EQ(mode, GL_BACK);

    // An empty scene still sets back-face culling up and turns it off again.
    glCullFace(GL_FRONT);
    Scene empty;
    empty.draw();
    glGetIntegerv(GL_CULL_FACE_MODE, &mode);
    EXPECT_EQ(mode, GL_BACK);
    EXPECT_EQ(glIsEnabled(GL_CULL_FACE), GL_FALSE);
}

// The key is read from the material at set time, but the material's state is applied only at draw.
TEST_F(SceneGl, AUnitKeepsItsPlaceWhenItsMaterialChangesButIsDrawnWithTheNewState) {
    Unit a("A"), b("B");
    Material changing;
    changing.set(MATERIAL_ADDITIVE);
    Scene scene;
    scene.append().set(&opaque, &a.mesh, &a.transform);
    // B is gathered first because it was appended last, yet its key of 254 still sorts it after
    // A's 1.
    scene.append().set(&changing, &b.mesh, &b.transform);  // gathered first, sorted after A
    changing.set(0);
    scene.draw();
    EXPECT_EQ(drawn_names(), (std::vector<std::string>{"A", "B"}));
    // Entries run A transform, A mesh, B transform, B mesh, so index 3 is B's mesh.
    EXPECT_FALSE(seen[3].blend);  // B drawn opaque
    EXPECT_TRUE(seen[3].depth);
}

TEST_F(SceneGl, ShapesAreDrawnThroughTheirTransformsAndClockwiseDiscsAreCulled) {
    // Pixels: a triangle moved to the left half, a disc on the right; the disc runs clockwise
    // and so faces away under back-face culling.
    DrawIsoceleTriangle triangle(1.0f, 1.2f);
    DrawDisc disc(0.5f, 0, float(2 * M_PI));
    ObjectTransform left, right;
    left.x = -0.5f;
    left.scale = 0.8f;
    right.x = 0.5f;
    Material red, green;
    // Only the first argument is relied on here: 0 for an opaque key, MATERIAL_ADDITIVE for a
    // blended one.
    red.set(0, 1, 0, 0, 1);
    green.set(MATERIAL_ADDITIVE, 0, 1, 0, 1);
    Scene scene;
    // Gathered as red disc, green, red triangle; the stable sort by key then draws both red units
    // before the green one.
    scene.append().set(&green, &triangle, &left);
    scene.append().set(&red, &triangle, &left);
    scene.append().set(&red, &disc, &right);
    scene.draw();
    EXPECT_EQ(pixel_at(16, 32), 0xffffff00u);  // red, then green added over it
    EXPECT_EQ(pixel_at(48, 32), 0xff000000u);
    EXPECT_EQ(pixel_at(16, 4), 0xff000000u);
    // The whole draw must leave no GL error pending.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Splits on '\n'; any text after the last newline is dropped, and an empty string gives no lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1) out.push_back(text.substr(from, at - from));
    return out;
}

TEST(SceneLife, TheUnitPointerBufferIsMadeAtTheFirstDrawAndFreedAtExit) {
    // Runs the program named by VERTEX_POOL_PROBE with the argument "scene" and reads its standard
    // output.
    FILE* probe = popen(VERTEX_POOL_PROBE " scene", "r");
    ASSERT_NE(probe, nullptr);
    std::string out;
    char chunk[256];
    // Reads until fread returns 0, so output of any length is kept whole.
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, probe)) > 0;) out.append(chunk, n);
    // pclose returns the child's exit status, which must be 0.
    ASSERT_EQ(pclose(probe), 0);
    const std::vector<std::string> expected = {"reinit: hello", "start", "Allocating buffer for 1024 * 8", "end",
                                               "Freeing 1024"};
    EXPECT_EQ(lines(out), expected);
}

}  // namespace
