/*
 * Checks the vector3 helpers: length and normalization, output that overwrites an input for cross,
 * unit cross and projection, angle and rotation-between including degenerate inputs, and the small
 * arithmetic helpers. Most results are compared component by component through expect_vector. An
 * exact equality or a sign-bit check is used instead where the point is an exact value or the sign
 * of a zero.
 */
#include "library/vector3.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Absolute tolerance of 1e-6 per component, which is enough for float results of order one.
void expect_vector(const vector3& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-6f);
    EXPECT_NEAR(v.y, y, 1e-6f);
    EXPECT_NEAR(v.z, z, 1e-6f);
}

TEST(Vector3, NormalizeAndLength) {
    vector3 v = {3, 0, 4};
    // A 3-4-5 triangle: sqrt(9 + 0 + 16) is exactly 5, so exact equality holds.
    EXPECT_EQ(vector3_length(&v), 5.0);
    EXPECT_EQ(vector3_normalize(&v), &v);
    // Each component is divided by the length 5: 3/5 = 0.6 and 4/5 = 0.8.
    expect_vector(v, 0.6f, 0, 0.8f);
    vector3 zero = {0, 0, 0};
    // A zero-length vector cannot be normalized, so null comes back. The vector must still hold a
    // positive zero, not a negated one.
    EXPECT_EQ(vector3_normalize(&zero), nullptr);
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_FALSE(std::signbit(zero.x));
}

TEST(Vector3, ResultsMayOverwriteAnInput) {
    const vector3 a0 = {1, 2, 3}, b0 = {-2, 0.5f, 4};
    vector3 expected;
    // The reference result goes into a separate vector, so the aliased calls below have something
    // to match.
    vector3_cross(&expected, &a0, &b0);
    vector3 a = a0, b = b0;
    // The output is also the first input. This passes only if the result equals the unaliased one.
    vector3_cross(&a, &a, &b);
    expect_vector(a, expected.x, expected.y, expected.z);
    // Restored because the call above overwrote it.
    a = a0;
    vector3_cross(&b, &a, &b);
    expect_vector(b, expected.x, expected.y, expected.z);

    vector3 unit;
    vector3_unit_cross(&unit, &a0, &b0);
    a = a0, b = b0;
    vector3_unit_cross(&a, &a, &b);
    expect_vector(a, unit.x, unit.y, unit.z);
    // Besides matching, the aliased unit cross must still have length 1.
    EXPECT_NEAR(vector3_length(&a), 1.0, 1e-6);

    // b projected onto a, written over either.
    const vector3 axis = {2, 0, 0}, p = {3, 4, 5};
    vector3 on_axis = axis, on_p = p;
    // Worked case: the dot product of axis (2,0,0) and p (3,4,5) is 6, and the axis squared length
    // is 4. That gives 1.5 times the axis, which is (3,0,0).
    vector3_project(&on_axis, &on_axis, &p);
    vector3_project(&on_p, &axis, &on_p);
    expect_vector(on_axis, 3, 0, 0);
    expect_vector(on_p, 3, 0, 0);
}

TEST(Vector3, RotationBetween) {
    const vector3 x = {1, 0, 0}, y = {0, 2, 0}, zero = {0, 0, 0};
    double angle = -1;
    vector3 axis = {9, 9, 9};
    // x and y are perpendicular, so the angle is pi/2. The axis is x cross y, which is (0,0,2);
    // its length is 2 because y has length 2.
    EXPECT_EQ(vector3_rotation_between(&angle, &axis, &x, &y), &axis);
    EXPECT_NEAR(angle, M_PI / 2, 1e-12);
    expect_vector(axis, 0, 0, 2);  // not normalised
    EXPECT_NEAR(vector3_angle(&x, &y), M_PI / 2, 1e-12);

    axis = {9, 9, 9};
    angle = -1;
    // A zero vector has no direction. Null comes back, and both outputs keep their sentinels of -1
    // and (9,9,9).
    EXPECT_EQ(vector3_rotation_between(&angle, &axis, &zero, &y), nullptr);
    EXPECT_EQ(angle, -1);
    expect_vector(axis, 9, 9, 9);
    // vector3_angle has no null return, so a zero-length input shows up as NaN.
    EXPECT_TRUE(std::isnan(vector3_angle(&x, &zero)));

    // Equal and opposite vectors are a rotation of 0 and of pi, even where the cosine rounds
    // past 1.
    for (vector3 v : {vector3{1, 1, 1}, vector3{0.1f, 0.7f, -3.3f}, vector3{1e-3f, 5e3f, 7}}) {
        vector3 minus;
        vector3_negate(&minus, &v);
        // ASSERT ends this iteration on null, so the angle checked next always comes from this
        // call.
        ASSERT_NE(vector3_rotation_between(&angle, &axis, &v, &v), nullptr);
        EXPECT_NEAR(angle, 0.0, 1e-9);
        ASSERT_NE(vector3_rotation_between(&angle, &axis, &v, &minus), nullptr);
        EXPECT_NEAR(angle, M_PI, 1e-9);
    }
    // The angle pointer may be null; the axis is still written and returned.
    EXPECT_EQ(vector3_rotation_between(nullptr, &axis, &x, &y), &axis);
}

TEST(Vector3, SmallOperations) {
    vector3 v = {0, 1, -2}, n;
    // Negating 0 must give -0, which signbit detects.
    vector3_negate(&n, &v);
    EXPECT_TRUE(std::signbit(n.x));
    expect_vector(n, 0, -1, 2);

    vector3 a = {1, 2, 3};
    const vector3 b = {0.5f, -2, 1};
    vector3_add(&a, &b);
    expect_vector(a, 1.5f, 0, 4);
    // (1.5,0,4)·(0.5,-2,1) = 0.75 + 0 + 4 = 4.75, which a float holds exactly.
    EXPECT_EQ(vector3_dot(&a, &b), 4.75);
    vector3_scale(&a, -2.0);
    // (1.5,0,4) scaled by -2 is (-3,0,-8).
    expect_vector(a, -3, 0, -8);
    // Assigning a vector to itself must leave it unchanged, as the check of v below shows.
    vector3_assign(&a, &a);
    vector3_assign(&v, &a);
    expect_vector(v, -3, 0, -8);
    vector3_zero(&v);
    expect_vector(v, 0, 0, 0);

    const vector3 parallel = {2, 4, 6};
    vector3 out = {7, 7, 7};
    const vector3 c = {1, 2, 3};
    // parallel is 2·c, so the cross product is zero and cannot be made unit length. Null comes
    // back and out keeps its (7,7,7).
    EXPECT_EQ(vector3_unit_cross(&out, &c, &parallel), nullptr);
    expect_vector(out, 7, 7, 7);

    point4 p;
    // x, y and z are copied and w is set to 1, as for a point in homogeneous coordinates.
    point4_from_vector3(&p, &c);
    EXPECT_EQ(p.x, 1);
    EXPECT_EQ(p.z, 3);
    EXPECT_EQ(p.w, 1.0f);
}

}  // namespace
