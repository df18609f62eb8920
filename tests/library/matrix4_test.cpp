/*
 * These tests check 4x4 float matrices that are built in caller storage or, given null, in
 * allocated storage. The makers (identity, translation and axis-angle rotation) reset whatever the
 * object held, translation is stored in m[12] to m[14], and apply maps a point, possibly in place.
 * matrix4_product(out, a, b) applies a first and then b, and its output may alias either input,
 * which product and copy must handle exactly.
 */
#include "library/matrix4.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Value-initialisation leaves the header mark at zero, which the makers treat as storage that was
// never instantiated.
struct Matrix4Test : ::testing::Test {
    // Caller storage with a mark that says "never instantiated".
    matrix4 a{}, b{}, c{};
};

// Coordinates are compared within 1e-5 to allow for float rounding in the rotation terms.
void expect_point(const vector3& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

TEST_F(Matrix4Test, IdentityTranslationAndApply) {
    const vector3 p = {1.5f, -2, 3};
    vector3 out;
    matrix4_identity(&a);
    a.apply(&a, &out, &p);
    expect_point(out, 1.5f, -2, 3);

    const vector3 t = {10, 20, 30};
    matrix4_translation(&b, &t);
    EXPECT_EQ(b.m[12], 10);
    EXPECT_EQ(b.m[14], 30);
    vector3 q = p;
    b.apply(&b, &q, &q);  // in place
    expect_point(q, 11.5f, 18, 33);
}

// Worked example: p=(0,1,0) translated by t=(1,0,0) gives (1,1,0), and a quarter turn about z maps
// (x,y) to (-y,x), giving (-1,1,0).
TEST_F(Matrix4Test, ProductAppliesTheFirstMatrixFirst) {
    const vector3 t = {1, 0, 0}, z = {0, 0, 1}, p = {0, 1, 0};
    matrix4_translation(&a, &t);
    matrix4_from_axis_angle(&b, M_PI / 2, &z);
    matrix4_product(&c, &a, &b);
    vector3 out;
    c.apply(&c, &out, &p);
    expect_point(out, -1, 1, 0);  // R(p + t)
}

TEST_F(Matrix4Test, OutputMayBeAnInput) {
    const vector3 x = {1, 0, 0}, y = {0, 1, 0}, t = {3, -1, 2};
    matrix4 ra{}, rb{}, expected{};
    matrix4_from_axis_angle(&ra, 0.4, &x);
    matrix4_from_axis_angle(&rb, -1.1, &y);
    matrix4_translation(&a, &t);
    matrix4_product(&a, &a, &ra);  // A := Ra . A
    matrix4_product(&expected, &a, &rb);
    matrix4_product(&a, &a, &rb);
    // Exact equality with the product written to separate storage shows that both inputs are read
    // before the output is written.
    for (int i = 0; i < 16; i++) EXPECT_EQ(a.m[i], expected.m[i]) << i;

    matrix4_product(&expected, &ra, &a);
    matrix4_product(&a, &ra, &a);
    for (int i = 0; i < 16; i++) EXPECT_EQ(a.m[i], expected.m[i]) << i;

    matrix4_copy(&b, &a);
    matrix4_copy(&a, &a);
    for (int i = 0; i < 16; i++) EXPECT_EQ(a.m[i], b.m[i]) << i;

    // b holds a copy of a, so squaring a in place must give exactly b squared.
    matrix4_product(&a, &a, &a);
    matrix4_product(&c, &b, &b);
    for (int i = 0; i < 16; i++) EXPECT_EQ(a.m[i], c.m[i]) << i;
}

TEST_F(Matrix4Test, MakersStartFromACleanObject) {
    const vector3 t = {1, 2, 3}, zero = {0, 0, 0};
    matrix4_translation(&a, &t);
    // Identity on an instantiated translation clears m[12], so the maker rewrites every element
    // and does not merely set the diagonal.
    matrix4_identity(&a);
    EXPECT_EQ(a.m[12], 0);
    EXPECT_EQ(a.header.mark, OBJECT_MARK_INSTANTIATED);

    // matrix4_instantiate alone keeps what a live object holds.
    matrix4_translation(&a, &t);
    matrix4_instantiate(&a);
    EXPECT_EQ(a.m[13], 2);

    // A zero axis has no direction, so the maker returns null before writing anything and m[13]
    // keeps the 2.
    EXPECT_EQ(matrix4_from_axis_angle(&a, 1.0, &zero), nullptr);
    EXPECT_EQ(a.m[13], 2);
}

int frees = 0;
void* counting_allocate(allocator*, uint32_t size) { return std::malloc(size); }
void counting_free(allocator*, void* p) {
    frees++;
    std::free(p);
}

// The heap matrix records the pushed allocator in its header, and remaking it as a translation
// keeps that record, so one retire after the pop frees it through counting_free exactly once.
TEST_F(Matrix4Test, RemadeHeapMatrixStillFreesThroughItsAllocator) {
    allocator counting{};
    allocator_instantiate(&counting);
    counting.allocate = counting_allocate;
    counting.free = counting_free;
    push_allocator(&counting);
    matrix4* m = matrix4_identity(nullptr);
    pop_allocator();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->header.allocator, &counting);

    const vector3 t = {4, 5, 6};
    matrix4_translation(m, &t);
    EXPECT_EQ(m->m[12], 4);
    frees = 0;
    object_retire(m);
    EXPECT_EQ(frees, 1);
}

}  // namespace
