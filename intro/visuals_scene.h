// intro/visuals_scene: the play scene's drawables and their draw. A visuals::RenderUnit is one
// drawable: a material, a mesh promise and a transform promise, double-buffered like the rest of
// the render core, with a one-byte sort key (1 opaque, 254 blended, 255 never set). Every frame
// the scene appends its units to a visuals::Scene and draws it once: the units are gathered into
// a static pointer buffer, sorted by key with a RadixSort (stable, so opaque units come first and
// equal keys keep their gathering order) and each is drawn with a mesh built for it on the spot
// from the vertex pool. A frame allocates one node per unit and one sort buffer, nothing more.
#pragma once

#include <cstdint>

#include "intro/containers.h"
#include "intro/visuals_material.h"
#include "intro/visuals_mesh.h"

struct RenderUnitHalf {
    Material* material;                         // shared with other units
    Promise<visuals::Mesh>* mesh;               // fills a mesh when asked
    Promise<visuals::Transform>* transform;     // fills a matrix when asked
};

namespace visuals {

struct RenderUnit {
    RenderUnitHalf halves[2] = {};
    uint8_t selector = 0;  // index of the front half
    uint8_t key = 255;     // sort key; 255 until the unit is set

    // Writes the back half and flips; the key then follows the front material as it is now
    // (254 when it blends, else 1) and stays so for the frame whatever the material does later.
    void set(Material* material, Promise<Mesh>* mesh, Promise<Transform>* transform);

    const RenderUnitHalf& front() const { return halves[selector]; }
};

class Scene {
  public:
    Scene() = default;
    // Deletes every node of the unit list.
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // A new unit after the last one; it becomes the last. Set it before the draw.
    RenderUnit& append() { return List<RenderUnit>::append(units); }

    // Culls back faces and draws at most 1024 units, the last appended first and then the others
    // in the order they were appended, sorted opaque before blended. A unit never set is
    // gathered and sorted (last, key 255) but not drawn.
    void draw();

    // The unit list, held by its last node (whose next is the first); null when empty.
    List<RenderUnit>* units = nullptr;
};

}  // namespace visuals

// What a radix sort reads from an element: its key.
template <typename T>
struct radix;

template <>
struct radix<visuals::RenderUnit*> {
    static uint32_t key(const visuals::RenderUnit* unit) { return unit->key; }
};

// A stable least-significant-digit radix sort over 2-bit digits, four buckets per pass. The
// keys in use are 8 bits wide, so four passes order them; the higher digits of a 32-bit key
// are all 0 and would keep the order.
template <typename T, typename R = radix<T> >
class RadixSort : public Sort<T> {
  public:
    static constexpr uint32_t passes = 4;

    explicit RadixSort(uint32_t n) : buffer(new T[n]), n(n) {}
    ~RadixSort() override { delete[] buffer; }
    RadixSort(const RadixSort&) = delete;
    RadixSort& operator=(const RadixSort&) = delete;

    // Sorts the n elements of a in place, ascending by key and stable.
    void sort(T* a) {
        for (pass = 0; pass < passes; pass++) {
            const uint32_t shift = 2 * pass;
            for (Bucket& b : buckets) b = Bucket{buffer, 0, 0};
            for (uint32_t j = 0; j < n; j++) buckets[(R::key(a[j]) >> shift) & 3].count++;
            // A pass whose digit is the same everywhere leaves the order as it is.
            bool one_bucket = false;
            for (const Bucket& b : buckets) one_bucket = one_bucket || b.count == n;
            if (one_bucket) continue;
            for (uint32_t b = 0; b + 1 < radix_count; b++) buckets[b + 1].start = buckets[b].start + buckets[b].count;
            for (uint32_t j = 0; j < n; j++) {
                Bucket& b = buckets[(R::key(a[j]) >> shift) & 3];
                b.start[b.fill++] = a[j];
            }
            for (uint32_t j = 0; j < n; j++) a[j] = buffer[j];
        }
    }

  private:
    struct Bucket {
        T* start;
        uint32_t fill;
        uint32_t count;
    };

    T* buffer;  // n elements, owned
    uint32_t n;
    static constexpr uint32_t radix_count = 4;  // buckets per pass
    uint32_t pass = 0;
    Bucket buckets[radix_count] = {};
};
