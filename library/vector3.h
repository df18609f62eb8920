// Single-precision 3-D vectors for the production's transforms and shapes. Arithmetic runs in
// extended precision and is rounded to float when stored. Functions take pointers and return
// the result vector (null where a result cannot be formed); results may be written into an
// input vector.
#pragma once

struct vector3 {
    float x, y, z;
};

// A homogeneous point, as handed to the render code.
struct point4 {
    float x, y, z, w;
};

vector3* vector3_zero(vector3* v);
double vector3_length(const vector3* v);
// Null, v unchanged, when the length is not greater than 0.
vector3* vector3_normalize(vector3* v);
// a := a + b.
vector3* vector3_add(vector3* a, const vector3* b);
double vector3_dot(const vector3* a, const vector3* b);
vector3* vector3_cross(vector3* out, const vector3* a, const vector3* b);
vector3* vector3_assign(vector3* dst, const vector3* src);
vector3* vector3_scale(vector3* v, double factor);
// b projected onto a: a * (a.b) / (a.a).
vector3* vector3_project(vector3* out, const vector3* a, const vector3* b);
// Radians between a and b; NaN when either is a zero vector.
double vector3_angle(const vector3* a, const vector3* b);
// The rotation taking a to b: out := a x b (not normalised), *angle := the angle between them
// when angle is given. Null, nothing written, when the angle is not a number (a zero vector).
vector3* vector3_rotation_between(double* angle, vector3* out, const vector3* a, const vector3* b);
// dst := -src by flipping sign bits: zeros become negative zeros.
vector3* vector3_negate(vector3* dst, const vector3* src);
// (a x b) / |a x b|; null, out unchanged, when a and b are parallel or zero.
vector3* vector3_unit_cross(vector3* out, const vector3* a, const vector3* b);
point4* point4_from_vector3(point4* point, const vector3* v);
