/*
 * Checks that ObjectTransform::fulfil writes a column-major 4x4 matrix that turns a point about z,
 * then y, then x, scales it and then moves it to the position. apply multiplies a point by that
 * matrix. The rotate helpers build the expected point separately in double precision, so each case
 * compares the two paths. placed sets every field in one call for the case tables.
 */
#include "intro/object_transform.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct P {
    double x, y, z;
};

// Column j is m[4j] to m[4j + 3], so m[12] to m[14] hold the translation. The fourth row is not
// used here; the tests check it separately.
P apply(const visuals::Transform& t, P p) {
    const float* m = t.m;
    return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
            m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

// Counter-clockwise rotations seen from the positive axis.
P rotate_x(P p, double a) { return {p.x, p.y * cos(a) - p.z * sin(a), p.y * sin(a) + p.z * cos(a)}; }
// The signs are flipped against rotate_x and rotate_z, because turning z toward x is the
// counter-clockwise sense about y.
P rotate_y(P p, double a) { return {p.x * cos(a) + p.z * sin(a), p.y, -p.x * sin(a) + p.z * cos(a)}; }
P rotate_z(P p, double a) { return {p.x * cos(a) - p.y * sin(a), p.x * sin(a) + p.y * cos(a), p.z}; }

ObjectTransform placed(float x, float y, float z, float scale, float ax, float ay, float az) {
    ObjectTransform o;
    o.x = x, o.y = y, o.z = z, o.scale = scale, o.angle_x = ax, o.angle_y = ay, o.angle_z = az;
    return o;
}

TEST(ObjectTransform, StartsAtTheOriginUnscaledAndUnturned) {
    ObjectTransform o;
    EXPECT_EQ(o.x, 0.0f);
    EXPECT_EQ(o.z, 0.0f);
    EXPECT_EQ(o.scale, 1.0f);
    EXPECT_EQ(o.angle_x + o.angle_y + o.angle_z, 0.0f);
}

TEST(ObjectTransform, WithoutAnglesTheMatrixIsExactlyTranslationTimesScale) {
    const ObjectTransform cases[] = {placed(0, 0, 0, 1, 0, 0, 0), placed(0.25f, -1.5f, 0.01f, 0.0123f, 0, 0, 0),
                                     placed(3, 4, -0.01f, 0, 0, 0, 0)};
    for (ObjectTransform o : cases) {
        SCOPED_TRACE(o.scale);
        visuals::Transform t;
        for (float& f : t.m) f = 7;  // every entry is written
        o.fulfil(t);
        // Exact equality is required, even for the case whose scale is 0.
        const float expected[16] = {o.scale, 0, 0, 0, 0, o.scale, 0, 0, 0, 0, o.scale, 0, o.x, o.y, o.z, 1};
        for (int i = 0; i < 16; i++) EXPECT_EQ(t.m[i], expected[i]) << i;
    }
}

TEST(ObjectTransform, TurnsAboutZThenYThenXThenScalesThenMoves) {
    const ObjectTransform cases[] = {
        placed(0, 0, 0, 1, 0, 0, float(M_PI)),          // the scene's downward triangles
        placed(1, 2, 3, 0.5f, 1, -1, 0),                // angles that cancel still turn
        placed(-0.5f, 0.25f, 0, 2, 0.3f, 0, 0),
        placed(0, 0, 0, 1, 0, 0.7f, 0),
        placed(0.1f, -0.2f, 0.01f, 0.7f, 0.4f, -1.1f, 2.5f),
    };
    const P points[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.3, -0.8, 0.5}};
    for (ObjectTransform o : cases) {
        SCOPED_TRACE(testing::Message() << o.angle_x << " " << o.angle_y << " " << o.angle_z);
        visuals::Transform t;
        o.fulfil(t);
        // The bottom row must be (0, 0, 0, 1), or points would pick up a projective term.
        EXPECT_EQ(t.m[3], 0.0f);
        EXPECT_EQ(t.m[15], 1.0f);
        for (const P& p : points) {
            // The innermost call runs first. A different order would fail the mixed-angle cases,
            // such as angles 1 and -1 about x and y.
            P e = rotate_x(rotate_y(rotate_z(p, o.angle_z), o.angle_y), o.angle_x);
            e = {e.x * o.scale + o.x, e.y * o.scale + o.y, e.z * o.scale + o.z};
            const P got = apply(t, p);
            EXPECT_NEAR(got.x, e.x, 1e-5);
            EXPECT_NEAR(got.y, e.y, 1e-5);
            EXPECT_NEAR(got.z, e.z, 1e-5);
        }
    }
    // Half a turn about z points a shape down.
    visuals::Transform t;
    placed(0, 0, 0, 1, 0, 0, float(M_PI)).fulfil(t);
    const P tip = apply(t, {0, 0.8, 0});
    EXPECT_NEAR(tip.x, 0, 1e-6);
    EXPECT_NEAR(tip.y, -0.8, 1e-6);
}

TEST(ObjectTransform, ScaleZeroCollapsesOntoThePosition) {
    visuals::Transform t;
    // With scale 0, every point lands on the position whatever the angles, because scaling comes
    // after the turns.
    placed(0.5f, -0.25f, 0.01f, 0, 0.3f, 0.2f, 0.1f).fulfil(t);
    for (const P& p : {P{1, 0, 0}, P{-3, 2, 7}}) {
        const P got = apply(t, p);
        EXPECT_NEAR(got.x, 0.5, 1e-7);
        EXPECT_NEAR(got.y, -0.25, 1e-7);
        EXPECT_NEAR(got.z, 0.01, 1e-7);
    }
}

}  // namespace
