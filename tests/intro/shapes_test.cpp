/*
 * Tests of the shape meshes. Each test builds a shape by fulfilling its promise into a fresh Mesh,
 * copies the front buffer's counts, positions and indices into a Built, and checks them against
 * numbers worked out here: counts and winding for every shape, segment counts from
 * DrawDisc::segments, petal counts from DrawFlower::petals, exact vertices of the triangle, disc,
 * ring, flower, fly and cross, and a refused allocation. poison_pool must run just before a build
 * so that any vertex the shape leaves unwritten shows up as 1e9.
 */
#include "intro/shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "library/matrix4.h"
#include "library/random.h"

namespace {

using visuals::Mesh;
using visuals::Vec4;

// What a shape built: the front buffer's counts, vertices and indices.
struct Built {
    uint32_t flags = 0, vertices = 0, indices = 0;
    std::vector<Vec4> p;
    std::vector<uint32_t> i;
};

// Positions and indices are copied only when the buffer has them; otherwise the vectors stay empty
// while the counts are still kept.
Built build(Promise<Mesh>& shape) {
    Mesh mesh;
    shape.fulfil(mesh);
    const MeshBuffer& b = mesh.front();
    Built out{b.flags, b.vertex_count, b.index_count, {}, {}};
    if (b.positions) out.p.assign(b.positions, b.positions + b.vertex_count);
    if (b.indices) out.i.assign(b.indices, b.indices + b.index_count);
    return out;
}

// Fills the pool's first n vertices with a value no shape writes.
void poison_pool(uint32_t n) {
    Mesh mesh;
    Vec4 *positions, *texcoords;
    uint32_t* indices;
    // Reserves n vertices and 3 indices with the shapes' own flags and no normals; an ASSERT here
    // only returns from this helper.
    ASSERT_TRUE(mesh.begin(shape_mesh_flags, n, 3, &positions, nullptr, &texcoords, &indices));
    for (uint32_t k = 0; k < n; k++) positions[k] = {1e9f, 1e9f, 1e9f, 1e9f};
    // Committing leaves the 1e9 values in the pool, so a later shape that skips a vertex it counts
    // keeps one of them.
    mesh.commit();
}

// Twice the signed area of triangle t in the xy plane: positive counter-clockwise.
double winding(const Built& b, size_t t) {
    const Vec4 &a = b.p[b.i[3 * t]], &c = b.p[b.i[3 * t + 1]], &d = b.p[b.i[3 * t + 2]];
    // Cross product of edges a→c and a→d: for a=(0,0), c=(1,0), d=(0,1) it is 1·1 − 0·0 = 1,
    // positive, so counter-clockwise.
    return double(c.x - a.x) * (d.y - a.y) - double(c.y - a.y) * (d.x - a.x);
}

void expect_at(const Vec4& v, double x, double y, double tolerance = 1e-6) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    // z and w must be exactly zero, not merely near it.
    EXPECT_EQ(v.z, 0.0f);
    EXPECT_EQ(v.w, 0.0f);
}

// The point at radius rho, angle a from +y clockwise.
void expect_on_circle(const Vec4& v, double rho, double a) { expect_at(v, rho * sin(a), rho * cos(a), 1e-6); }

TEST(Shapes, EveryShapeIsAPooledColourlessMeshWoundAsDrawn) {
    DrawIsoceleTriangle triangle(1.0f, 1.2f);
    DrawDisc disc(0.25f, 0, float(2 * M_PI));
    DrawArc ring(1, 0, float(2 * M_PI), 1);
    DrawFlower flower(0.6154797f);
    DrawFly fly;
    DrawCross cross(0.375f, 0.0075f);
    struct Case {
        const char* name;
        Promise<Mesh>* shape;
        uint32_t vertices, indices;
        int sign;  // discs clockwise, everything else counter-clockwise
    };
    // Disc of radius 0.25 has 37 segments: a centre plus two points each gives 1 + 2·37 = 75
    // vertices and 3·37 = 111 indices; the ring of radius 1 has 73 segments of 4 vertices and 6
    // indices.
    const Case cases[] = {
        {"triangle", &triangle, 3, 3, 1}, {"disc", &disc, 75, 111, -1}, {"ring", &ring, 4 * 73, 6 * 73, 1},
        {"flower", &flower, 44, 66, 1},   {"fly", &fly, 13, 30, 1},      {"cross", &cross, 20, 30, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Built b = build(*c.shape);
        // Every shape must carry the same flag value.
        EXPECT_EQ(b.flags, 0x43u);
        EXPECT_EQ(b.vertices, c.vertices);
        EXPECT_EQ(b.indices, c.indices);
        for (uint32_t index : b.i) EXPECT_LT(index, b.vertices);
        for (size_t t = 0; t < b.i.size() / 3; t++) {
            const double w = winding(b, t);
            // Near-zero areas are skipped: the degenerate last segments have no winding to check.
            if (std::fabs(w) > 1e-12) {
                EXPECT_EQ(w > 0 ? 1 : -1, c.sign) << "triangle " << t;
            }
        }
    }
}

TEST(Shapes, TriangleHasItsCentroidAtTheOrigin) {
    DrawIsoceleTriangle shape(1.0f, 1.2f);
    const Built b = build(shape);
    // Base 1 wide at y = −0.4 and apex at 0.8 (height 1.2), so the mean of the three y values is
    // 0.
    expect_at(b.p[0], -0.5, -0.4);
    expect_at(b.p[1], 0.5, -0.4);
    expect_at(b.p[2], 0, 0.8);
    EXPECT_EQ(b.i, (std::vector<uint32_t>{0, 1, 2}));
}

TEST(Shapes, DiscSegmentsShortenWithTheSquareRootOfTheRadius) {
    struct Case {
        float radius, start, end;
        double step;
        uint32_t count;
    };
    // The steps are 0.0866025 over the square root of the radius (0.25 gives 0.173205, 5 gives
    // 0.0387298), and the count is the whole steps in the sweep plus one: 2π/0.173205 ≈ 36.3 gives
    // 37, a sweep of exactly 2 at step 1 gives 3.
    const Case cases[] = {
        {0.25f, 0, float(2 * M_PI), 0.173205, 37},
        {1, 0, float(2 * M_PI), 0.0866025, 73},
        {0.001f, 0, 1.5f, 1.0, 2},  // below 0.0075 the count is that of 0.0075
        {0.0075f, 0.5f, 2.5f, 1.0, 3},
        {5.0f, 0, float(2 * M_PI), 0.0387298, 163},  // still its own count
        // Past the cap the count stays there and the segments widen to cover the sweep.
        {1e6f, 0, float(2 * M_PI), 2 * M_PI / 169.5, 170},
        {1e30f, 0, float(2 * M_PI), 2 * M_PI / 169.5, 170},
        {INFINITY, 0, float(2 * M_PI), 2 * M_PI / 169.5, 170},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        const DrawDisc::Segments s = DrawDisc::segments(c.radius, c.start, c.end);
        EXPECT_NEAR(s.step, c.step, 1e-6);
        EXPECT_EQ(s.count, c.count);
    }
}

TEST(Shapes, AFullDiscOfRadiusQuarterEndsItsLastSegmentExactlyAtTheFullTurn) {
    const float full = float(2 * M_PI);
    DrawDisc disc(0.25f, 0, full);
    const Built b = build(disc);
    const double step = DrawDisc::segments(0.25f, 0, full).step;
    expect_at(b.p[0], 0, 0);
    // Each segment is the centre, its from point at 1 + 2k and its to point at 2 + 2k; the min
    // clamps the last to point to the full turn.
    for (uint32_t k = 0; k < 37; k++) {
        SCOPED_TRACE(k);
        expect_on_circle(b.p[1 + 2 * k], 0.25, k * step);
        expect_on_circle(b.p[2 + 2 * k], 0.25, std::min(k * step + step, double(full)));
        EXPECT_EQ(b.i[3 * k], 0u);
        EXPECT_EQ(b.i[3 * k + 1], 1 + 2 * k);
        EXPECT_EQ(b.i[3 * k + 2], 2 + 2 * k);
    }
    // The last to point, vertex 2 + 2·36 = 74, must equal DrawDisc::point at the full turn bit for
    // bit.
    EXPECT_EQ(b.p[74].x, DrawDisc::point(0.25f, full).x);
    EXPECT_EQ(b.p[74].y, DrawDisc::point(0.25f, full).y);
    // A tiny radius keeps its own points.
    DrawDisc tiny(0.001f, 0, 1.5f);
    const Built t = build(tiny);
    // A count of 2 puts the last to point at index 2 + 2·1 = 4, on the end angle 1.5.
    expect_on_circle(t.p[1], 0.001, 0);
    expect_on_circle(t.p[4], 0.001, 1.5);
}

TEST(Shapes, AHugeRingStillFitsThePoolAsFirstMadeAndClosesOnItsEndAngle) {
    const float full = float(2 * M_PI);
    DrawArc ring(1e6f, 0, full, 0.02f);
    DrawDisc disc(1e6f, 0, full);
    // DrawArc is used through its DrawDisc base, so both go through the same build.
    for (DrawDisc* shape : {static_cast<DrawDisc*>(&ring), &disc}) {
        const Built b = build(*shape);
        // At the cap of 170 segments the ring needs 680 vertices and 1020 indices and the disc 341
        // and 510, all within 1024.
        EXPECT_LE(b.vertices, 1024u);
        EXPECT_LE(b.indices, 1024u);
        // The last point at the end angle, to the floats' precision at a million.
        expect_at(b.p[b.vertices - 1], 1e6 * sin(double(full)), 1e6 * cos(double(full)), 0.1);
    }
}

TEST(Shapes, RingBandsLieBetweenTheInnerAndOuterRadius) {
    // Thickness 0.5 about radius 1 puts the inner edge at 0.75 and the outer at 1.25.
    DrawArc ring(1, 0, float(M_PI / 2), 0.5f);
    const Built b = build(ring);
    const double step = DrawDisc::segments(1, 0, float(M_PI / 2)).step;
    const uint32_t n = b.vertices / 4;
    ASSERT_EQ(n, DrawDisc::segments(1, 0, float(M_PI / 2)).count);
    for (uint32_t k = 0; k < n; k++) {
        SCOPED_TRACE(k);
        // The band's far angle is clamped to the sweep's end, π/2.
        const double a = k * step, e = std::min(a + step, M_PI / 2);
        expect_on_circle(b.p[4 * k], 0.75, a);
        expect_on_circle(b.p[4 * k + 1], 1.25, a);
        expect_on_circle(b.p[4 * k + 2], 1.25, e);
        expect_on_circle(b.p[4 * k + 3], 0.75, e);
        // Two triangles per band: (from inner, to outer, from outer) and (from inner, to inner, to
        // outer).
        const std::vector<uint32_t> expected = {4 * k, 4 * k + 2, 4 * k + 1, 4 * k, 4 * k + 3, 4 * k + 2};
        EXPECT_EQ(std::vector<uint32_t>(b.i.begin() + 6 * k, b.i.begin() + 6 * k + 6), expected);
    }
}

TEST(Shapes, ASweepOfWholeStepsWritesEverySegmentItCountsTheLastAtTheEndAngle) {
    // A radius of 0.0075 makes the step exactly 1 radian.
    DrawDisc disc(0.0075f, 0, 2);
    DrawArc ring(0.0075f, 0, 2, 0.001f);
    DrawDisc empty_sweep(0.5f, 1, 1);
    DrawArc empty_ring(0.5f, 1, 1, 0.1f);
    struct Case {
        const char* name;
        DrawDisc* shape;
        uint32_t vertices;
    };
    const Case cases[] = {{"disc", &disc, 7}, {"ring", &ring, 12}, {"empty disc", &empty_sweep, 3},
                          {"empty ring", &empty_ring, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Poisons exactly as many vertices as the shape will claim.
        poison_pool(c.vertices);
        const Built b = build(*c.shape);
        ASSERT_EQ(b.vertices, c.vertices);
        // Any 1e9 left from poison_pool would fail this bound.
        for (const Vec4& v : b.p) EXPECT_LT(std::fabs(v.x) + std::fabs(v.y), 2.0f);  // nothing stale is left
        // The last segment is degenerate at the end angle.
        const Vec4& last = b.p[c.vertices - 1];
        const Vec4& before = b.p[c.vertices - 2];
        if (c.shape == &disc || c.shape == &empty_sweep) {
            EXPECT_EQ(last.x, before.x);
            EXPECT_EQ(last.y, before.y);
            expect_on_circle(last, c.shape->radius, c.shape->end_angle);
        } else {
            // A ring segment runs inner from, outer from, outer to, inner to, so in the degenerate
            // last one each to point equals its from point.
            const Vec4& outer_from = b.p[c.vertices - 3];
            const Vec4& inner_from = b.p[c.vertices - 4];
            EXPECT_EQ(before.x, outer_from.x);  // outer: from and to the same
            EXPECT_EQ(last.x, inner_from.x);
            const DrawArc* arc = static_cast<DrawArc*>(c.shape);
            // The inner edge lies at radius less half the thickness.
            expect_on_circle(last, arc->radius - arc->thickness / 2, arc->end_angle);
        }
    }
}

TEST(Shapes, FlowersGoRoundUntilThePetalsCloseUp) {
    struct Case {
        float step;
        uint32_t turns, per_turn, total;
    };
    // The total is turns times per_turn, e.g. 2.4 gives 3 petals a turn over 2 turns, 6 in all.
    const Case cases[] = {
        {2.4f, 2, 3, 6},          {0.3f, 3, 21, 63},
        {0.6154797f, 1, 11, 11},  {0.5235988f, 1, 12, 12},  // the scene's two flowers
        {2.0f, 1, 4, 4},          {1.6f, 1, 4, 4},          // fraction 0 or at least a half
        {1.01f, 100, 7, 700},     // just above a whole number: many turns
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        const DrawFlower::Petals n = DrawFlower::petals(c.step);
        EXPECT_EQ(n.turns, c.turns);
        EXPECT_EQ(n.per_turn, c.per_turn);
        EXPECT_EQ(n.total, c.total);
        DrawFlower flower(c.step);
        const Built b = build(flower);
        // Four vertices and six indices per petal.
        EXPECT_EQ(b.vertices, 4 * c.total);
        EXPECT_EQ(b.indices, 6 * c.total);
    }

    // Each petal is the template turned by its multiple of the step.
    const float s = 2.4f;
    DrawFlower flower(s);
    const Built b = build(flower);
    // Rounded to float to match the shape's own float arithmetic.
    const double t = float(std::tan(s * 0.5)), c = float(std::cos(0.2 * s));
    const double petal[4][2] = {{0.1658, 0}, {0.3316, -t}, {c, -t}, {c + 0.3366, 0}};
    float phi = 0;
    // phi grows by repeated float addition of the step.
    for (uint32_t k = 0; k < 6; k++, phi += s) {
        SCOPED_TRACE(k);
        for (int v = 0; v < 4; v++) {
            const double x = petal[v][0], y = petal[v][1];
            // The template point rotated counter-clockwise by phi.
            expect_at(b.p[4 * k + v], x * cos(phi) - y * sin(phi), x * sin(phi) + y * cos(phi), 1e-5);
        }
        // Each petal is the quad split into (0, 1, 3) and (1, 2, 3).
        const std::vector<uint32_t> expected = {4 * k, 4 * k + 1, 4 * k + 3, 4 * k + 1, 4 * k + 2, 4 * k + 3};
        EXPECT_EQ(std::vector<uint32_t>(b.i.begin() + 6 * k, b.i.begin() + 6 * k + 6), expected);
    }
}

TEST(Shapes, FlyWingsTurnAboutTheBodyByRandomOppositeAngles) {
    // Draws the two numbers the fly will use, then reseeds so the fly draws the same ones.
    random_seed(1234);
    const uint32_t u = random_next(), u2 = random_next();
    // alpha lies within ±0.5·2.0734512 ≈ ±1.037 radians (±0.33π); beta lies between 0 and −alpha,
    // so the wings turn opposite ways.
    const double alpha = (u / 4294967296.0 - 0.5) * 2.0734512;
    const double beta = u2 / 4294967296.0 * -alpha;
    random_seed(1234);
    DrawFly fly;
    const Built b = build(fly);

    const vector3 y_axis = {0, 1, 0};
    matrix4 r1{}, r2{};
    matrix4_from_axis_angle(&r1, alpha, &y_axis);
    matrix4_from_axis_angle(&r2, beta, &y_axis);
    const vector3 wing[3] = {{0.65f, -0.5f, 0}, {1, 0, 0}, {0.65f, 0.5f, 0}};
    EXPECT_EQ(b.p[0].x, 0.0f);
    for (int i = 0; i < 3; i++) {
        vector3 e;
        matrix4_apply(&r1, &e, &wing[i]);
        // Exact equality holds because the same matrix routine computes both.
        EXPECT_EQ(b.p[1 + i].x, e.x);
        EXPECT_EQ(b.p[1 + i].y, e.y);
        EXPECT_EQ(b.p[1 + i].z, e.z);
        // The second wing is the first mirrored through the origin in the xy plane.
        const vector3 mirrored = {-wing[i].x, -wing[i].y, 0};
        matrix4_apply(&r2, &e, &mirrored);
        EXPECT_EQ(b.p[4 + i].x, e.x);
        EXPECT_EQ(b.p[4 + i].z, e.z);
        EXPECT_EQ(b.p[4 + i].w, 0.0f);
    }
    EXPECT_NE(b.p[2].z, 0.0f);  // out of the plane
    const float body[6][2] = {{0.048f, 1}, {-0.048f, 1}, {-0.029f, 0}, {-0.048f, -1}, {0.048f, -1}, {0.029f, 0}};
    // The body hexagon is checked with no tolerance.
    for (int i = 0; i < 6; i++) expect_at(b.p[7 + i], body[i][0], body[i][1], 0);
    // Each wing is two triangles, and the body is a fan of six triangles closing on vertex 0.
    const std::vector<uint32_t> indices = {0, 1, 3, 1, 2, 3, 0, 4, 6, 4, 5, 6, 7, 8, 0,
                                           8, 9, 0, 9, 10, 0, 10, 11, 0, 11, 12, 0, 12, 7, 0};
    EXPECT_EQ(b.i, indices);

    // Within +-0.33 pi, and different every time.
    for (int round = 0; round < 50; round++) {
        const Built again = build(fly);
        EXPECT_GE(again.p[2].x, std::cos(0.33 * M_PI) - 1e-6);
        EXPECT_NE(again.p[2].z, b.p[2].z);
    }
}

TEST(Shapes, CrossIsFourArmsAndACentre) {
    DrawCross cross(0.375f, 0.0075f);
    const Built b = build(cross);
    // Half the arm length 0.375 and half the thickness 0.0075.
    const double hx = 0.1875, hy = 0.00375;
    // Each row is x from, x to, y from, y to: left, right, top and bottom arms, then the centre
    // square.
    const double rects[5][4] = {{-hx, -hy, -hy, hy}, {hy, hx, -hy, hy}, {-hy, hy, hy, hx}, {-hy, hy, -hx, -hy},
                                {-hy, hy, -hy, hy}};
    for (uint32_t k = 0; k < 5; k++) {
        SCOPED_TRACE(k);
        const double* r = rects[k];
        expect_at(b.p[4 * k], r[0], r[2]);
        expect_at(b.p[4 * k + 1], r[1], r[2]);
        expect_at(b.p[4 * k + 2], r[1], r[3]);
        expect_at(b.p[4 * k + 3], r[0], r[3]);
        const std::vector<uint32_t> expected = {4 * k, 4 * k + 2, 4 * k + 3, 4 * k, 4 * k + 1, 4 * k + 2};
        EXPECT_EQ(std::vector<uint32_t>(b.i.begin() + 6 * k, b.i.begin() + 6 * k + 6), expected);
    }
    // Thicker than long: the arms turn inside out and their winding reverses.
    DrawCross inverted(0.001f, 0.01f);
    const Built v = build(inverted);
    EXPECT_LT(winding(v, 0), 0);
    // Triangle 8 is the first triangle of rectangle 4, the centre square.
    EXPECT_GT(winding(v, 8), 0);  // the centre stays as it was
}

TEST(Shapes, AShapeWhoseBeginIsRefusedWritesNothing) {
    poison_pool(3);
    // Refuses every allocation; restored before the checks so later tests can allocate.
    VertexPool::may_allocate = [](size_t) { return false; };
    DrawFlower large(1.001f);  // some 7000 petals: more vertices than the pool holds
    Mesh mesh;
    // The refusal is reported on stdout, so it is captured.
    testing::internal::CaptureStdout();
    large.fulfil(mesh);
    const std::string out = testing::internal::GetCapturedStdout();
    VertexPool::may_allocate = [](size_t) { return true; };
    EXPECT_NE(out.find("Out of memory"), std::string::npos);
    // With the begin refused, no buffer was committed and the back buffer has no storage.
    EXPECT_EQ(mesh.selector, 0);  // nothing committed
    EXPECT_EQ(mesh.back().positions, nullptr);
    EXPECT_EQ(mesh.back().vertex_capacity, 0u);
}

}  // namespace
