// intro/object_transform: object model matrices; see object_transform.h.
#include "intro/object_transform.h"

#include <cstring>

#include "library/matrix4.h"

void ObjectTransform::fulfil(visuals::Transform& transform) {
    // T . S first: the unrotated objects (most of them) need nothing more.
    float* m = transform.m;
    std::memset(m, 0, sizeof transform.m);
    m[0] = m[5] = m[10] = scale;
    m[12] = x;
    m[13] = y;
    m[14] = z;
    m[15] = 1.0f;
    if (angle_x == 0 && angle_y == 0 && angle_z == 0) return;

    // A := Rx . Ry . Rz, built on the stack (no allocation). matrix4_product(a, b) is b . a.
    static const vector3 x_axis = {1, 0, 0}, y_axis = {0, 1, 0}, z_axis = {0, 0, 1};
    matrix4 a{}, r{}, result{};
    matrix4_identity(&a);
    if (angle_z != 0) matrix4_product(&a, &a, matrix4_from_axis_angle(&r, angle_z, &z_axis));
    if (angle_y != 0) matrix4_product(&a, &a, matrix4_from_axis_angle(&r, angle_y, &y_axis));
    if (angle_x != 0) matrix4_product(&a, &a, matrix4_from_axis_angle(&r, angle_x, &x_axis));
    matrix4 ts{};
    matrix4_from_elements(&ts, m);
    matrix4_product(&result, &a, &ts);  // T . S . A
    std::memcpy(m, result.m, sizeof transform.m);
}
