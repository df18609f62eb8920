// intro/visuals_mesh: the render core's double-buffered triangle meshes and the process-wide
// vertex pool. A producer (a mesh promise) fills the back buffer and commits it, which makes it
// the front buffer; drawing always uses the front buffer, interleaved into one of OpenGL's
// interleaved formats and drawn as one indexed triangle list. A buffer's arrays either belong
// to the mesh (allocated at every begin) or are borrowed from the VertexPool, growable scratch
// arrays that every pooled mesh reuses, so that a frame of pooled meshes allocates nothing once
// the pool has grown to the largest of them.
//
// Calling order for a pooled mesh: begin, write through the handed-out pointers, commit, draw;
// the draw comes before the next pooled begin of any mesh, because every pooled begin reuses the
// pool from its start. Whatever the order, nothing reads or writes outside the pool's arrays: a
// draw uses at most what was committed since the last pooled begin.
#pragma once

#include <cstddef>
#include <cstdint>

#include "intro/containers.h"

namespace visuals {
// One vertex attribute: a position uses x, y, z; a colour r, g, b, a; a texture coordinate s, t;
// a normal x, y, z. The floats an attribute does not use are not read.
struct Vec4 {
    float x, y, z, w;
};
}  // namespace visuals

enum : uint32_t {
    MESH_POOLED = 1,       // the arrays are borrowed from the VertexPool
    MESH_INTERLEAVED = 2,  // interleaved before drawing; a buffer without it is not drawn
    MESH_TEXCOORDS = 4,    // a texcoords array exists
    MESH_NO_COLOURS = 0x40,
};

// One half of a mesh.
struct MeshBuffer {
    visuals::Vec4* positions;
    visuals::Vec4* colours;
    visuals::Vec4* texcoords;  // only with MESH_TEXCOORDS
    uint32_t* indices;
    uint32_t flags;
    uint8_t owns;  // the four arrays were allocated for this buffer
    uint32_t vertex_capacity;
    uint32_t index_capacity;
    uint32_t vertex_count;
    uint32_t index_count;
};

namespace visuals {

class Mesh {
  public:
    Mesh();
    // Releases the owned arrays of both buffers, the front buffer first.
    ~Mesh();
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    // Prepares the back buffer for nv vertices and ni indices and hands out where to write:
    // positions and indices always, colours when that pointer is given, texcoords only with
    // MESH_TEXCOORDS. False when the pool could not be grown to fit: then every handed-out
    // pointer is null, the back buffer holds nothing and the producer writes nothing.
    bool begin(uint32_t flags, uint32_t nv, uint32_t ni, Vec4** positions, Vec4** colours, Vec4** texcoords,
               uint32_t** indices);
    // Records the counts in the back buffer, advances the pool's counts for a pooled buffer
    // ("buffer overflow! ..." and no advance where one would pass its capacity) and flips.
    void commit(uint32_t nv, uint32_t ni);
    // Commits the back buffer's full capacities: the form the producers use.
    void commit();
    // Draws the front buffer as indexed triangles with the current OpenGL state and matrices.
    void draw() const;

    const MeshBuffer& front() const { return buffers[selector]; }
    MeshBuffer& back() { return buffers[1 - selector]; }

    MeshBuffer buffers[2];
    uint8_t selector;  // index of the front buffer
};

}  // namespace visuals

// The interleaving target of the pool: GL_T2F_C4F_N3F_V3F records (the colourless format uses
// the first 32 bytes of each).
struct InterleavedRecord {
    float f[12];
};

class VertexPool {
  public:
    // The pool, created on first use ("Allocating buffer for ..." five times) and released at
    // process exit ("Freeing ..." for indices, normals, texcoords, colours, positions).
    static VertexPool& instance();
    ~VertexPool();
    VertexPool(const VertexPool&) = delete;
    VertexPool& operator=(const VertexPool&) = delete;

    struct {
        InterleavedRecord* data;
        uint32_t capacity;
        uint32_t count;  // stays 0
    } interleaved;
    uint32_t vertex_total;  // vertices committed since the last pooled begin
    GrowBuffer<visuals::Vec4> positions;
    GrowBuffer<visuals::Vec4> colours;
    GrowBuffer<visuals::Vec4> texcoords;
    GrowBuffer<visuals::Vec4> normals;  // grown and counted like the others; nothing writes it
    GrowBuffer<uint32_t> indices;
    // The index array's real size: its recorded capacity follows every begin, also downwards,
    // and the array is reallocated only when it is really too small.
    uint32_t index_allocated;

    // Asked before the pool grows an array by `bytes`; tests answer false to see a failed
    // allocation.
    static bool (*may_allocate)(size_t bytes);

  private:
    VertexPool();
    friend class visuals::Mesh;
    // Prepares the arrays for a pooled begin of nv vertices and ni indices; false when one of
    // them could not be grown (it is then empty, capacity 0, and the next begin tries again).
    bool prepare(uint32_t nv, uint32_t ni);
};

// Writes count interleaved records at target, stride floats apart: texcoord floats (zeros
// without a source), colour floats (none when 0), normal floats (zeros without a source),
// position floats, each the first floats of its 4-float source element.
void interleave_vertices(float* target, unsigned stride, unsigned texcoord_floats, unsigned colour_floats,
                         unsigned normal_floats, unsigned position_floats, uint32_t count,
                         const visuals::Vec4* texcoords, const visuals::Vec4* colours, const visuals::Vec4* normals,
                         const visuals::Vec4* positions);
