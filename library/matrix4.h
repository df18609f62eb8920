// 4x4 single-precision matrix objects in OpenGL's column order: element (row r, column c) is
// m[c * 4 + r], the translation is in m[12..14]. The makers instantiate the given storage
// afresh (or fresh memory when it is null); they read their inputs first, so the storage may
// be one of them (A := R . A is matrix4_product(A, A, R)).
#pragma once

#include "library/memory.h"
#include "library/vector3.h"

struct matrix4 {
    object_header header;
    float m[16];
    // out := M . (in, 1), first three rows; out may be in.
    vector3* (*apply)(matrix4* self, vector3* out, const vector3* in);
};

vector3* matrix4_apply(matrix4* self, vector3* out, const vector3* in);

// Sets apply; m is all zero, except on storage that already holds a live object, which keeps
// its values.
matrix4* matrix4_instantiate(matrix4* storage);
// A new matrix holding the 16 given elements.
matrix4* matrix4_from_elements(matrix4* storage, const float elements[16]);
matrix4* matrix4_identity(matrix4* storage);
matrix4* matrix4_translation(matrix4* storage, const vector3* t);
// The matrix that applies a first and then b: b . a for column vectors.
matrix4* matrix4_product(matrix4* storage, const matrix4* a, const matrix4* b);
matrix4* matrix4_copy(matrix4* storage, const matrix4* src);
// The rotation by angle (radians) about axis; null, storage untouched, for a zero axis.
matrix4* matrix4_from_axis_angle(matrix4* storage, double angle, const vector3* axis);
