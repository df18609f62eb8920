// intro/visuals_mesh: meshes and the vertex pool; see visuals_mesh.h.
#include "intro/visuals_mesh.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

using visuals::Vec4;

namespace {

constexpr uint32_t pool_start_capacity = 1024;

// Floats of one interleaved record, by whether the mesh has colours.
constexpr unsigned stride_with_colours = 12;
constexpr unsigned stride_without_colours = 8;

// Grows one pool array to exactly `required` elements. Its contents need not survive: every
// pooled begin starts the pool over. A failed allocation leaves the array empty with capacity
// 0, so nothing is ever written through a stale or null pointer, and the next begin tries again.
bool failed(uint32_t& capacity) {
    std::puts("Out of memory");
    capacity = 0;
    return false;
}

// The attribute arrays hold class elements, which their buffers make with array new.
bool grow(Vec4*& data, uint32_t& capacity, uint32_t required) {
    delete[] data;
    data = VertexPool::may_allocate(size_t(required) * sizeof(Vec4)) ? new (std::nothrow) Vec4[required] : nullptr;
    if (!data) return failed(capacity);
    capacity = required;
    return true;
}

// The index and interleaving arrays are raw storage.
template <typename T>
bool grow(T*& data, uint32_t& capacity, uint32_t required) {
    const size_t bytes = size_t(required) * sizeof(T);
    void* block = VertexPool::may_allocate(bytes) ? std::realloc(data, bytes) : nullptr;
    if (!block) {
        std::free(data);
        data = nullptr;
        return failed(capacity);
    }
    data = static_cast<T*>(block);
    capacity = required;
    return true;
}

// Counts n more committed elements, or reports that they do not fit and counts none.
template <typename T>
void advance(GrowBuffer<T>& buffer, uint32_t n) {
    if (uint64_t(buffer.count) + n > buffer.capacity) {
        std::printf("buffer overflow! (%d + %d/ %d)\n", int(buffer.count), int(n), int(buffer.capacity));
        return;
    }
    buffer.count += n;
}

void release_owned(MeshBuffer& buffer) {
    if (!buffer.owns) return;
    buffer.owns = 0;
    delete[] buffer.positions;
    delete[] buffer.colours;
    if (buffer.flags & MESH_TEXCOORDS) delete[] buffer.texcoords;
    delete[] buffer.indices;
    buffer.positions = buffer.colours = buffer.texcoords = nullptr;
    buffer.indices = nullptr;
}

void draw_interleaved(bool colours, GLsizei index_count, const void* records, const uint32_t* indices) {
    if (index_count == 0 || !records || !indices) return;
    glInterleavedArrays(colours ? GL_T2F_C4F_N3F_V3F : GL_T2F_N3F_V3F, 0, records);
    glDrawElements(GL_TRIANGLES, index_count, GL_UNSIGNED_INT, indices);
}

}  // namespace

bool (*VertexPool::may_allocate)(size_t bytes) = [](size_t) { return true; };

VertexPool::VertexPool()
    : interleaved{nullptr, 0, 0},
      vertex_total(0),
      positions(pool_start_capacity),
      colours(pool_start_capacity),
      texcoords(pool_start_capacity),
      normals(pool_start_capacity),
      indices(pool_start_capacity),
      index_allocated(indices.capacity) {
    interleaved.data = static_cast<InterleavedRecord*>(std::calloc(pool_start_capacity, sizeof(InterleavedRecord)));
    if (interleaved.data) {
        interleaved.capacity = pool_start_capacity;
    } else {
        std::puts("Out of memory");
    }
}

// The five arrays release themselves, last member first; the interleaving array has no message.
VertexPool::~VertexPool() { std::free(interleaved.data); }

VertexPool& VertexPool::instance() {
    static VertexPool pool;
    return pool;
}

bool VertexPool::prepare(uint32_t nv, uint32_t ni) {
    vertex_total = 0;
    positions.count = colours.count = texcoords.count = normals.count = indices.count = 0;

    // Exactly what is needed, never by a factor; each array on its own, so one that failed
    // before is tried again.
    const uint32_t required = nv;
    bool ok = true;
    for (GrowBuffer<Vec4>* array : {&positions, &colours, &texcoords, &normals}) {
        if (array->capacity < required) ok = grow(array->data, array->capacity, required) && ok;
    }
    if (interleaved.capacity < required) ok = grow(interleaved.data, interleaved.capacity, required) && ok;

    if (index_allocated < ni) {
        if (!grow(indices.data, index_allocated, ni)) {
            indices.capacity = 0;
            return false;
        }
    }
    indices.capacity = ni;  // follows every begin, also downwards
    return ok;
}

namespace visuals {

Mesh::Mesh() : buffers{}, selector(0) {}

Mesh::~Mesh() {
    release_owned(buffers[selector]);
    release_owned(buffers[1 - selector]);
}

bool Mesh::begin(uint32_t flags, uint32_t nv, uint32_t ni, Vec4** positions, Vec4** colours, Vec4** texcoords,
                 uint32_t** indices) {
    MeshBuffer& b = back();
    release_owned(b);
    b = MeshBuffer{};
    b.flags = flags;

    bool ok = true;
    if (flags & MESH_POOLED) {
        VertexPool& pool = VertexPool::instance();
        ok = pool.prepare(nv, ni);
        if (ok) {
            b.vertex_capacity = nv;
            b.index_capacity = ni;
            b.positions = pool.positions.data + pool.positions.count;
            b.colours = pool.colours.data + pool.colours.count;
            if (flags & MESH_TEXCOORDS) b.texcoords = pool.texcoords.data + pool.texcoords.count;
            b.indices = pool.indices.data + pool.indices.count;
        }
    } else {
        b.vertex_capacity = nv;
        b.index_capacity = ni;
        b.owns = 1;
        b.positions = new Vec4[nv];
        b.colours = new Vec4[nv];  // also without colours: drawing simply does not read them
        if (flags & MESH_TEXCOORDS) b.texcoords = new Vec4[nv];
        b.indices = new uint32_t[ni];
    }

    *positions = b.positions;
    if (colours) *colours = b.colours;
    if (flags & MESH_TEXCOORDS) *texcoords = b.texcoords;
    *indices = b.indices;
    return ok;
}

void Mesh::commit(uint32_t nv, uint32_t ni) {
    MeshBuffer& b = back();
    b.vertex_count = nv;
    b.index_count = ni;
    if (b.flags & MESH_POOLED) {
        VertexPool& pool = VertexPool::instance();
        pool.vertex_total = uint32_t(std::min<uint64_t>(uint64_t(pool.vertex_total) + nv, UINT32_MAX));
        advance(pool.positions, nv);
        advance(pool.colours, nv);
        advance(pool.texcoords, nv);
        advance(pool.normals, nv);
        advance(pool.indices, ni);
    }
    selector = uint8_t(1 - selector);
}

void Mesh::commit() {
    const MeshBuffer& b = back();
    commit(b.vertex_capacity, b.index_capacity);
}

void Mesh::draw() const {
    const MeshBuffer& b = front();
    // Without the interleaved flag there is no vertex source: such a buffer is not drawn.
    if (!(b.flags & MESH_INTERLEAVED)) return;
    const bool colours = !(b.flags & MESH_NO_COLOURS);
    const unsigned stride = colours ? stride_with_colours : stride_without_colours;
    const unsigned colour_floats = colours ? 4 : 0;

    if (b.flags & MESH_POOLED) {
        // The pool as it is now: a stale buffer draws the newest pooled mesh, and never more
        // vertices or indices than were committed into the pool since its last begin.
        VertexPool& pool = VertexPool::instance();
        const uint32_t n = std::min({pool.vertex_total, pool.positions.count, pool.interleaved.capacity});
        const uint32_t ni = std::min(b.index_count, pool.indices.count);
        if (n == 0 || ni == 0) return;
        float* target = pool.interleaved.data[0].f;
        interleave_vertices(target, stride, 2, colour_floats, 3, 3, n,
                            (b.flags & MESH_TEXCOORDS) ? pool.texcoords.data : nullptr,
                            colours ? pool.colours.data : nullptr, nullptr, pool.positions.data);
        draw_interleaved(colours, GLsizei(ni), target, pool.indices.data);
        return;
    }

    if (!b.owns) return;  // a buffer that was never begun
    const uint32_t n = std::min(b.vertex_count, b.vertex_capacity);
    const uint32_t ni = std::min(b.index_count, b.index_capacity);
    float* target = new float[size_t(stride) * n];
    interleave_vertices(target, stride, 2, colour_floats, 3, 3, n, b.texcoords, colours ? b.colours : nullptr,
                        nullptr, b.positions);
    draw_interleaved(colours, GLsizei(ni), target, b.indices);
    delete[] target;
}

}  // namespace visuals

void interleave_vertices(float* target, unsigned stride, unsigned texcoord_floats, unsigned colour_floats,
                         unsigned normal_floats, unsigned position_floats, uint32_t count, const Vec4* texcoords,
                         const Vec4* colours, const Vec4* normals, const Vec4* positions) {
    auto put = [](float*& out, const Vec4* source, uint32_t i, unsigned floats) {
        if (floats == 0) return;
        if (source) {
            const float* in = &source[i].x;
            for (unsigned k = 0; k < floats; k++) *out++ = in[k];
        } else {
            for (unsigned k = 0; k < floats; k++) *out++ = 0.0f;
        }
    };
    for (uint32_t i = 0; i < count; i++) {
        float* out = target + size_t(i) * stride;
        put(out, texcoords, i, texcoord_floats);
        if (colour_floats) put(out, colours, i, colour_floats);
        put(out, normals, i, normal_floats);
        put(out, positions, i, position_floats);
    }
}
