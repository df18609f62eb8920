/*
 * Tests quaternions built from an axis and an angle, their conversion to a 4x4 matrix, and their
 * creation on the current allocator. That includes the null result and the logged warning when the
 * allocator gives no memory. Matrices on the stack get a zeroed header mark before use.
 */
#include "library/quaternion.h"

#include <gtest/gtest.h>

#include <cmath>

#include "library/matrix4.h"
#include "tests/support/log_capture.h"

namespace {

TEST(Quaternion, FromAxisAngle) {
    const vector3 axis = {0, 0, 2};
    quaternion q;
    // The axis {0,0,2} is taken by direction only. An angle of pi gives w = cos(pi/2) = 0 and v =
    // sin(pi/2)·(0,0,1) = (0,0,1).
    ASSERT_EQ(quaternion_from_axis_angle(&q, M_PI, &axis), &q);
    EXPECT_NEAR(q.w, 0, 1e-7);
    EXPECT_NEAR(q.v.x, 0, 1e-7);
    EXPECT_NEAR(q.v.y, 0, 1e-7);
    EXPECT_NEAR(q.v.z, 1, 1e-7);

    const vector3 zero = {0, 0, 0};
    // A zero axis has no direction, so the call yields null.
    EXPECT_EQ(quaternion_from_axis_angle(nullptr, 1.0, &zero), nullptr);
}

TEST(Quaternion, MatrixIgnoresScale) {
    const vector3 axis = {1, 2, -0.5f};
    quaternion q;
    quaternion_from_axis_angle(&q, 0.7, &axis);
    // Doubling every component must give the same matrix, so the conversion does not depend on the
    // quaternion's length.
    vector3 doubled_v = q.v;
    vector3_scale(&doubled_v, 2.0);
    quaternion doubled;
    quaternion_new_scalar_vector(&doubled, q.w * 2, &doubled_v);
    matrix4 a, b;
    a.header.mark = b.header.mark = 0;
    quaternion_to_matrix4(&a, &q);
    quaternion_to_matrix4(&b, &doubled);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(a.m[i], b.m[i], 1e-6f) << i;
    // For this rotation, m[15] is exactly 1 and m[12] exactly 0.
    EXPECT_EQ(a.m[15], 1.0f);
    EXPECT_EQ(a.m[12], 0.0f);

    // A quarter turn about z takes x to y.
    const vector3 z = {0, 0, 1}, x = {1, 0, 0};
    quaternion_from_axis_angle(&q, M_PI / 2, &z);
    quaternion_to_matrix4(&a, &q);
    vector3 turned;
    a.apply(&a, &turned, &x);
    EXPECT_NEAR(turned.x, 0, 1e-6f);
    EXPECT_NEAR(turned.y, 1, 1e-6f);
}

TEST(Quaternion, NewOnAllocatorMemory) {
    const vector3 v = {1, 2, 3};
    // With null storage the quaternion comes from the current allocator and is freed through it;
    // given only a vector, w is 0.
    quaternion* q = quaternion_new(nullptr, &v);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->w, 0);
    EXPECT_EQ(q->v.z, 3);
    allocator* current = get_current_allocator();
    current->free(current, q);

    // A null vector gives a zero vector part.
    quaternion* zero = quaternion_new_scalar_vector(nullptr, 0.5f, nullptr);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->w, 0.5f);
    EXPECT_EQ(zero->v.x, 0);
    current->free(current, zero);

    log_capture capture;
    // The no-op allocator gives no memory, so quaternion_new returns null and logs a warning.
    push_allocator(noop_allocator_get());
    quaternion* none = quaternion_new(nullptr, &v);
    pop_allocator();
    EXPECT_EQ(none, nullptr);
    EXPECT_TRUE(capture.contains("QUATERNIONS", LOG_WARNING, "Not enough memory left!"));
}

}  // namespace
