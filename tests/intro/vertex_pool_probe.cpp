// Runs the render core's static buffers through their whole life in a fresh process, so that
// their start-up and exit lines can be checked as they come out. "pool": the first pooled begin,
// growth to a large mesh, a smaller mesh after it, and the release at exit. "scene": the unit
// pointer buffer of the first scene draw (an empty scene, so no drawing context is needed).
#include <cstdio>
#include <cstring>

#include "intro/visuals_mesh.h"
#include "intro/visuals_scene.h"

namespace {

void pooled(visuals::Mesh& mesh, uint32_t nv, uint32_t ni) {
    visuals::Vec4 *positions, *texcoords;
    uint32_t* indices;
    if (!mesh.begin(MESH_POOLED | MESH_INTERLEAVED | MESH_NO_COLOURS, nv, ni, &positions, nullptr, &texcoords,
                    &indices)) {
        std::puts("refused");
        return;
    }
    for (uint32_t i = 0; i < nv; i++) positions[i] = {0, 0, 0, 0};
    for (uint32_t i = 0; i < ni; i++) indices[i] = 0;
    mesh.commit();
}

void capacities() {
    const VertexPool& pool = VertexPool::instance();
    std::printf("capacities %u %u %u %u %u, indices %u\n", pool.positions.capacity, pool.colours.capacity,
                pool.texcoords.capacity, pool.normals.capacity, pool.interleaved.capacity, pool.indices.capacity);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "scene") == 0) {
        std::puts("start");
        visuals::Scene scene;
        scene.draw();
        scene.draw();
        std::puts("end");
        return 0;
    }
    std::puts("start");
    visuals::Mesh mesh;
    pooled(mesh, 3, 3);
    std::puts("begun");
    capacities();
    pooled(mesh, 1500, 2000);
    capacities();
    pooled(mesh, 100, 33);
    capacities();
    std::puts("end");
    return 0;
}
