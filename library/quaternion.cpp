// Quaternions; see quaternion.h.
#include "library/quaternion.h"

#include <cmath>

#include "library/log.h"
#include "library/matrix4.h"
#include "library/memory.h"

LOG_CATEGORY(QUATERNIONS);

static_assert(sizeof(quaternion) == 16, "a quaternion is four floats");

// Without storage the record comes from memory_allocate as raw memory with no object header.
// Because of this, object_retire must not be used on it.
quaternion* quaternion_new(quaternion* storage, const vector3* v) {
    quaternion* self = storage;
    if (!self) {
        self = static_cast<quaternion*>(memory_allocate(sizeof(quaternion)));
        if (!self) return nullptr;
    }
    self->w = 0;
    if (v)
        vector3_assign(&self->v, v);
    else
        vector3_zero(&self->v);
    return self;
}

quaternion* quaternion_new_scalar_vector(quaternion* storage, float w, const vector3* v) {
    quaternion* self = quaternion_new(storage, v);
    if (self) self->w = w;
    return self;
}

quaternion* quaternion_from_axis_angle(quaternion* storage, double angle, const vector3* axis) {
    vector3 unit = *axis;
    // The axis is normalised on a copy, and a zero axis fails here, before any memory is taken.
    if (!vector3_normalize(&unit)) return nullptr;
    double half = 0.5 * angle;
    float w = static_cast<float>(std::cos(half));
    // This gives q = (cos(θ/2), sin(θ/2)·u). Example: angle π about (0, 0, 2) gives u = (0, 0, 1),
    // w ≈ 0 and v = (0, 0, 1).
    vector3_scale(&unit, std::sin(half));
    quaternion* self = quaternion_new(storage, &unit);
    if (self) self->w = w;
    return self;
}

matrix4* quaternion_to_matrix4(matrix4* storage, const quaternion* q) {
    using wide = long double;
    const wide w = q->w, x = q->v.x, y = q->v.y, z = q->v.z;
    // Scaling by 2/|q|² instead of 2 gives the same rotation for a quaternion of any nonzero
    // length. The arithmetic is done in long double and rounded to float only when each element is
    // stored.
    const wide s = 2 / (w * w + x * x + y * y + z * z);
    const wide xx = x * x * s, yy = y * y * s, zz = z * z * s;
    const wide xy = x * y * s, xz = x * z * s, yz = y * z * s;
    const wide wx = w * x * s, wy = w * y * s, wz = w * z * s;
    // Example: q = (1, 0, 0, 0) gives s = 2 and every product involving x, y or z is 0, so the
    // result is the identity matrix.
    const float m[16] = {
        static_cast<float>(1 - (yy + zz)), static_cast<float>(xy + wz),
        static_cast<float>(xz - wy),       0,
        static_cast<float>(xy - wz),       static_cast<float>(1 - (xx + zz)),
        static_cast<float>(yz + wx),       0,
        static_cast<float>(xz + wy),       static_cast<float>(yz - wx),
        static_cast<float>(1 - (xx + yy)), 0,
        0,                                 0,
        0,                                 1,
    };
    return matrix4_from_elements(storage, m);
}
