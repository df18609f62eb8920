// intro/visuals_scene: the play scene's drawables and their draw. A visuals::RenderUnit is one
// drawable: a material, a mesh promise and a transform promise, double-buffered like the rest of
// the render core, with a one-byte sort key (1 opaque, 254 blended, 255 never set). Every frame
// the scene appends its units to a visuals::Scene and draws it once: the units are gathered into
// a static pointer buffer, sorted by key with a RadixSort (stable, so opaque units come first and
// equal keys keep their gathering order) and each is drawn with a mesh built for it on the spot
// from the vertex pool. A frame allocates one node per unit and one sort buffer, nothing more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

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

// What a radix sort reads from an element: its key, and how many of the key's low bits count.
template <typename T>
struct radix;

template <>
struct radix<visuals::RenderUnit*> {
    static constexpr uint32_t bits = 8;
    static uint32_t key(const visuals::RenderUnit* unit) { return unit->key; }
};

// A stable least-significant-digit radix sort over 2-bit digits, four buckets per pass, as many
// passes as the key has digits (four for the units' 8-bit keys; higher digits would all be 0
// and keep the order). Each element's key is read once: the sort moves (position, key) words
// between two arrays of its one buffer, skips a pass whose digits already run in order, and
// puts the elements in their final order at the end.
template <typename T, typename R = radix<T> >
class RadixSort : public Sort<T> {
  public:
    static constexpr uint32_t passes = (R::bits + 1) / 2;

    // One buffer for n elements: two arrays of n words and a copy of the input.
    explicit RadixSort(uint32_t n) : buffer(new std::byte[(2 * sizeof(uint64_t) + sizeof(T)) * size_t(n)]), n(n) {}
    ~RadixSort() override { delete[] buffer; }
    RadixSort(const RadixSort&) = delete;
    RadixSort& operator=(const RadixSort&) = delete;

    // Sorts the n elements of a in place, ascending by key and stable.
    void sort(T* a) {
        uint64_t* from = reinterpret_cast<uint64_t*>(buffer);
        uint64_t* to = from + n;
        T* original = reinterpret_cast<T*>(to + n);
        for (uint32_t j = 0; j < n; j++) {
            original[j] = a[j];
            from[j] = (uint64_t(j) << 32) | R::key(a[j]);
        }
        for (pass = 0; pass < passes; pass++) {
            if (distribute(from, to, 2 * pass)) std::swap(from, to);
        }
        for (uint32_t j = 0; j < n; j++) a[j] = original[from[j] >> 32];
    }

  private:
    // The words are walked as four lanes side by side (quarters of the array), each with its own
    // counts and bucket positions: the four chains of counter and position updates then run in
    // parallel instead of one waiting for the other. Lane l's part of a bucket comes after the
    // parts of lanes before it, so the pass stays stable.
    static constexpr uint32_t lanes = 4;

    template <typename F>
    void walk_lanes(F&& f) const {
        const uint32_t q = n / lanes;
        for (uint32_t j = 0; j < q; j++) {
            for (uint32_t l = 0; l < lanes; l++) f(l, l * q + j);
        }
        for (uint32_t j = lanes * q; j < n; j++) f(lanes - 1, j);  // the last lane's tail
    }

    // One pass on the digit at `shift`; false when it would leave the order as it is: when the
    // digits already run in order (a single digit everywhere among them), as the later passes
    // mostly find once the first has split the few keys in use.
    bool distribute(const uint64_t* from, uint64_t* to, uint32_t shift) {
        uint32_t counts[lanes][radix_count] = {};
        // Each lane checks its own run, starting from the digit just before it.
        uint32_t previous[lanes];
        const uint32_t q = n / lanes;
        for (uint32_t l = 0; l < lanes; l++) previous[l] = (l == 0 || q == 0) ? 0 : uint32_t(from[l * q - 1] >> shift) & 3;
        uint32_t descents = 0;  // places where a digit is below the one before it
        walk_lanes([&](uint32_t l, uint32_t j) {
            const uint32_t digit = uint32_t(from[j] >> shift) & 3;
            counts[l][digit]++;
            descents += digit < previous[l];
            previous[l] = digit;
        });
        if (descents == 0) return false;
        uint64_t* next[lanes][radix_count];
        uint64_t* start = to;
        for (uint32_t b = 0; b < radix_count; b++) {
            uint32_t total = 0;
            for (uint32_t l = 0; l < lanes; l++) {
                next[l][b] = start + total;
                total += counts[l][b];
            }
            buckets[b] = Bucket{start, total, total};
            start += total;
        }
        walk_lanes([&](uint32_t l, uint32_t j) {
            const uint64_t word = from[j];
            *next[l][(word >> shift) & 3]++ = word;
        });
        return true;
    }

    struct Bucket {
        uint64_t* start;
        uint32_t fill;
        uint32_t count;
    };

    std::byte* buffer;  // owned
    uint32_t n;
    static constexpr uint32_t radix_count = 4;  // buckets per pass
    uint32_t pass = 0;
    Bucket buckets[radix_count] = {};
};
