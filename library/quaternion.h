// Rotation quaternions: built from an axis and an angle, turned into matrix4 objects. A
// quaternion is a plain 16-byte record; made without storage it lives in raw memory from the
// current allocator, which its owner gives back through that allocator's free.
#pragma once

#include "library/vector3.h"

struct matrix4;

struct quaternion {
    float w;
    vector3 v;
};

// w := 0, v := a copy of v (the zero vector for null). Null when no memory could be had.
quaternion* quaternion_new(quaternion* storage, const vector3* v);
quaternion* quaternion_new_scalar_vector(quaternion* storage, float w, const vector3* v);
// The rotation by angle (radians) about axis; null, nothing allocated, for a zero axis.
quaternion* quaternion_from_axis_angle(quaternion* storage, double angle, const vector3* axis);
// A new matrix4 with the rotation of q; q need not be of unit length.
matrix4* quaternion_to_matrix4(matrix4* storage, const quaternion* q);
