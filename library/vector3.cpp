// Vector operations; see vector3.h. Each result is formed in locals before it is stored, so an
// output may share storage with an input.
#include "library/vector3.h"

#include <cmath>

namespace {

using wide = long double;

// Each product and the sum are formed in long double: a=(1,2,3), b=(4,5,6) gives 4+10+18 = 32.
wide dot(const vector3* a, const vector3* b) {
    return static_cast<wide>(a->x) * b->x + static_cast<wide>(a->y) * b->y +
           static_cast<wide>(a->z) * b->z;
}

// The only place results round to float; callers compute every component first, which lets out
// alias an input.
vector3* store(vector3* out, wide x, wide y, wide z) {
    out->x = static_cast<float>(x);
    out->y = static_cast<float>(y);
    out->z = static_cast<float>(z);
    return out;
}

// cos of the angle between a and b, kept in [-1, 1] against rounding (so parallel vectors give
// 0 or pi, not NaN); NaN stays NaN for a zero vector.
wide cosine(const vector3* a, const vector3* b) {
    // For a=(1,0,0), b=(2,0,0): 2/(1*2) = 1, so acos gives 0.
    wide c = dot(a, b) / (std::sqrt(dot(a, a)) * std::sqrt(dot(b, b)));
    if (c > 1) return 1;
    if (c < -1) return -1;
    return c;
}

}  // namespace

vector3* vector3_zero(vector3* v) { return store(v, 0, 0, 0); }

double vector3_length(const vector3* v) { return static_cast<double>(std::sqrt(dot(v, v))); }

vector3* vector3_normalize(vector3* v) {
    wide length = std::sqrt(dot(v, v));
    // Written as !(length > 0) so a NaN length also returns null, leaving v unchanged.
    if (!(length > 0)) return nullptr;
    return store(v, v->x / length, v->y / length, v->z / length);
}

vector3* vector3_add(vector3* a, const vector3* b) {
    return store(a, static_cast<wide>(a->x) + b->x, static_cast<wide>(a->y) + b->y,
                 static_cast<wide>(a->z) + b->z);
}

double vector3_dot(const vector3* a, const vector3* b) { return static_cast<double>(dot(a, b)); }

vector3* vector3_cross(vector3* out, const vector3* a, const vector3* b) {
    wide x = static_cast<wide>(a->y) * b->z - static_cast<wide>(a->z) * b->y;
    wide y = static_cast<wide>(a->z) * b->x - static_cast<wide>(a->x) * b->z;
    wide z = static_cast<wide>(a->x) * b->y - static_cast<wide>(a->y) * b->x;
    return store(out, x, y, z);
}

vector3* vector3_assign(vector3* dst, const vector3* src) {
    // Self-assignment is skipped; otherwise a plain struct copy.
    if (dst != src) *dst = *src;
    return dst;
}

vector3* vector3_scale(vector3* v, double factor) {
    wide f = factor;
    return store(v, f * v->x, f * v->y, f * v->z);
}

vector3* vector3_project(vector3* out, const vector3* a, const vector3* b) {
    // With a=(2,0,0), b=(3,4,0): k = 6/4 = 1.5, giving (3,0,0).
    wide k = dot(a, b) / dot(a, a);
    return store(out, k * a->x, k * a->y, k * a->z);
}

double vector3_angle(const vector3* a, const vector3* b) {
    return static_cast<double>(std::acos(cosine(a, b)));
}

vector3* vector3_rotation_between(double* angle, vector3* out, const vector3* a, const vector3* b) {
    // A zero vector makes the cosine and so theta NaN; the check comes before the cross product,
    // so out is untouched then.
    wide theta = std::acos(cosine(a, b));
    if (std::isnan(theta)) return nullptr;
    vector3_cross(out, a, b);
    if (angle) *angle = static_cast<double>(theta);
    return out;
}

vector3* vector3_negate(vector3* dst, const vector3* src) {
    dst->x = -src->x;
    dst->y = -src->y;
    dst->z = -src->z;
    return dst;
}

vector3* vector3_unit_cross(vector3* out, const vector3* a, const vector3* b) {
    vector3 c;
    // The cross product is rounded to float in c before its length is taken, so normalisation
    // works on the rounded components: (1,0,0) x (0,2,0) = (0,0,2) becomes (0,0,1).
    vector3_cross(&c, a, b);
    wide length = std::sqrt(dot(&c, &c));
    if (!(length > 0)) return nullptr;
    return store(out, c.x / length, c.y / length, c.z / length);
}

point4* point4_from_vector3(point4* point, const vector3* v) {
    *point = {v->x, v->y, v->z, 1.0f};
    return point;
}
