// Matrix objects; see matrix4.h.
#include "library/matrix4.h"

#include <cstring>

#include "library/quaternion.h"

namespace {

// The makers start from a clean object. A matrix that was made on allocator memory keeps
// its allocator, so retiring it still gives that memory back.
matrix4* fresh(matrix4* storage) {
    // The owner is only trusted from a live object. Clearing the mark makes matrix4_instantiate
    // zero everything, header included. Because storage is non-null, object_instantiate records no
    // allocator, so it is restored afterwards.
    allocator* owner = nullptr;
    if (storage) {
        if (storage->header.mark == OBJECT_MARK_INSTANTIATED) owner = storage->header.allocator;
        storage->header.mark = 0;
    }
    matrix4* self = matrix4_instantiate(storage);
    if (self && storage) self->header.allocator = owner;
    return self;
}

}  // namespace

// Reads all of in before writing out, which is what lets out be in. Row r of the result sums in
// times m[r], m[4+r], m[8+r], plus the translation m[12+r], in long double.
vector3* matrix4_apply(matrix4* self, vector3* out, const vector3* in) {
    using wide = long double;
    const float* m = self->m;
    const wide x = in->x, y = in->y, z = in->z;
    const wide ox = x * m[0] + y * m[4] + z * m[8] + m[12];
    const wide oy = x * m[1] + y * m[5] + z * m[9] + m[13];
    const wide oz = x * m[2] + y * m[6] + z * m[10] + m[14];
    out->x = static_cast<float>(ox);
    out->y = static_cast<float>(oy);
    out->z = static_cast<float>(oz);
    return out;
}

matrix4* matrix4_instantiate(matrix4* storage) {
    matrix4* self = static_cast<matrix4*>(object_instantiate(storage, sizeof(matrix4)));
    if (!self) return nullptr;
    self->apply = matrix4_apply;
    return self;
}

matrix4* matrix4_from_elements(matrix4* storage, const float elements[16]) {
    float m[16];
    // Copied out before fresh zeroes storage, so matrix4_copy(A, A) keeps A's values.
    std::memcpy(m, elements, sizeof m);  // elements may live in storage
    matrix4* self = fresh(storage);
    if (self) std::memcpy(self->m, m, sizeof m);
    return self;
}

matrix4* matrix4_identity(matrix4* storage) {
    matrix4* self = fresh(storage);
    if (self) self->m[0] = self->m[5] = self->m[10] = self->m[15] = 1;
    return self;
}

matrix4* matrix4_translation(matrix4* storage, const vector3* t) {
    // Read before the storage is cleared, since t may lie inside it.
    const vector3 offset = *t;
    matrix4* self = matrix4_identity(storage);
    if (self) {
        self->m[12] = offset.x;
        self->m[13] = offset.y;
        self->m[14] = offset.z;
    }
    return self;
}

matrix4* matrix4_product(matrix4* storage, const matrix4* a, const matrix4* b) {
    float m[16];
    // Column i, row j takes the sum over k of b(row j, col k) times a(row k, col i), giving b·a.
    // For example, a translating by (1,0,0) and b scaling x by 2 puts 2 in m[12]. The result is
    // built in a local array, so storage may be a or b.
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            long double sum = static_cast<long double>(a->m[4 * i]) * b->m[j];
            sum += static_cast<long double>(a->m[4 * i + 1]) * b->m[4 + j];
            sum += static_cast<long double>(a->m[4 * i + 2]) * b->m[8 + j];
            sum += static_cast<long double>(a->m[4 * i + 3]) * b->m[12 + j];
            m[4 * i + j] = static_cast<float>(sum);
        }
    }
    return matrix4_from_elements(storage, m);
}

matrix4* matrix4_copy(matrix4* storage, const matrix4* src) {
    return matrix4_from_elements(storage, src->m);
}

matrix4* matrix4_from_axis_angle(matrix4* storage, double angle, const vector3* axis) {
    quaternion q;
    // A zero axis fails here, before storage is touched.
    if (!quaternion_from_axis_angle(&q, angle, axis)) return nullptr;
    return quaternion_to_matrix4(storage, &q);
}
