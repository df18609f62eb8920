// intro/visuals_scene: render units, the scene's draw and its radix sort; see visuals_scene.h.
#include "intro/visuals_scene.h"

#include <GL/gl.h>

#include <algorithm>

namespace {

constexpr unsigned unit_pointer_capacity = 1024;

// The frame's unit pointers are gathered and sorted here; made at the first draw and released
// at process exit.
GrowBuffer<visuals::RenderUnit*>& unit_pointers() {
    static GrowBuffer<visuals::RenderUnit*> pointers(unit_pointer_capacity);
    return pointers;
}

}  // namespace

namespace visuals {

void RenderUnit::set(Material* material, Promise<Mesh>* mesh, Promise<Transform>* transform) {
    halves[1 - selector] = RenderUnitHalf{material, mesh, transform};
    selector = uint8_t(1 - selector);
    key = front().material->blends() ? 254 : 1;
}

Scene::~Scene() { List<RenderUnit>::destroy(units); }

void Scene::draw() {
    glCullFace(GL_BACK);
    glEnable(GL_CULL_FACE);

    GrowBuffer<RenderUnit*>& pointers = unit_pointers();
    pointers.count = 0;

    const unsigned n = List<RenderUnit>::length(units);
    const unsigned limit = std::min(n, pointers.capacity - pointers.count);

    // Gathers from the last node on: the unit appended last, then the others in append order.
    // It checks no bound; the walk below stops at the limit.
    struct _ : Iteratee<RenderUnit&> {
        uint32_t count = 0;
        RenderUnit** target;
        explicit _(RenderUnit** target) : target(target) {}
        void visit(RenderUnit& unit) override { target[count++] = &unit; }
    } gather(pointers.data);
    for (List<RenderUnit>* node = units; node && gather.count < limit;) {
        gather.visit(node->value);
        node = node->next;
        if (node == units) break;
    }

    RadixSort<RenderUnit*> sort(limit);
    sort.sort(pointers.data);

    for (unsigned i = 0; i < limit; i++) {
        const RenderUnitHalf& h = pointers.data[i]->front();
        // A unit appended but never set has nothing to draw with.
        if (!h.material || !h.mesh || !h.transform) continue;
        Material::apply(*h.material);
        Transform transform;
        h.transform->fulfil(transform);
        Transform::load(transform);
        {
            Mesh mesh;
            h.mesh->fulfil(mesh);
            mesh.draw();
            load_identity();
            Material::undo(*h.material);
        }
    }

    if (limit > pointers.capacity - pointers.count) {
        std::printf("buffer overflow! (%d + %d/ %d)\n", int(pointers.count), int(limit), int(pointers.capacity));
    } else {
        pointers.count += limit;
    }

    glDisable(GL_CULL_FACE);
}

}  // namespace visuals
