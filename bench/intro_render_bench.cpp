// The render core (run under scripts/with-services): the radix sort of a frame's 1024 unit
// pointers against the standard stable sort by key on the same data, and one whole scene draw
// of 424 units (169 crosses, the avatar's three units stood in by shapes, 252 object units) in
// an 800x600 window against a bare clear-and-swap of the same window. The frame period is
// 20 ms; the scene's goal is a quarter of it.
#include <GL/gl.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "intro/object_transform.h"
#include "intro/shapes.h"
#include "intro/visuals_scene.h"

namespace {

using visuals::RenderUnit;

// A frame's worth of unit pointers, the units scattered in list nodes as the scene makes them,
// with the scene's keys (crosses blended first, then opaque and blended units mixed).
struct Units {
    visuals::Scene scene;
    std::vector<RenderUnit*> gathered;
    Units() {
        std::mt19937 random(3);
        for (int i = 0; i < 1024; i++) {
            RenderUnit& u = scene.append();
            u.key = (i < 169 || random() % 3 == 0) ? 254 : 1;
            gathered.push_back(&u);
        }
    }
};

void BM_RadixSortUnitPointers(benchmark::State& state) {
    Units units;
    std::vector<RenderUnit*> a(units.gathered.size());
    for (auto _ : state) {
        std::copy(units.gathered.begin(), units.gathered.end(), a.begin());
        RadixSort<RenderUnit*> sort(uint32_t(a.size()));
        sort.sort(a.data());
        benchmark::DoNotOptimize(a.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(a.size()));
}
// The machine is shared: the fastest of the repetitions is the figure least disturbed by others.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_RadixSortUnitPointers)->Repetitions(9)->ComputeStatistics("min", fastest);

void BM_StableSortUnitPointersByKey(benchmark::State& state) {
    Units units;
    std::vector<RenderUnit*> a(units.gathered.size());
    for (auto _ : state) {
        std::copy(units.gathered.begin(), units.gathered.end(), a.begin());
        std::stable_sort(a.begin(), a.end(), [](const RenderUnit* x, const RenderUnit* y) { return x->key < y->key; });
        benchmark::DoNotOptimize(a.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(a.size()));
}
BENCHMARK(BM_StableSortUnitPointersByKey)->Repetitions(9)->ComputeStatistics("min", fastest);

bool open_window() {
    static bool open = SDL_Init(SDL_INIT_VIDEO) == 0 && [] {
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        return SDL_SetVideoMode(800, 600, 0, SDL_OPENGL) != nullptr;
    }();
    return open;
}

void clear() {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void BM_BareClearAndSwap(benchmark::State& state) {
    if (!open_window()) return state.SkipWithError("no display");
    for (auto _ : state) {
        clear();
        SDL_GL_SwapBuffers();
    }
}
BENCHMARK(BM_BareClearAndSwap)->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMillisecond);

// The play scene's units: a 13 x 13 field of crosses over the view, the avatar's head and two
// rings at the centre, and 84 flowers of three units each.
struct PlayFrame {
    DrawCross cross{0.0625f, 0.009f};
    DrawIsoceleTriangle head{0.05f, 0.04f};
    DrawArc ring{1, 0, float(2 * M_PI), 1};
    DrawArc outer_ring{1, 0, float(2 * M_PI), 1};
    DrawFlower petals_a{0.6154797f}, petals_b{0.5235988f};
    DrawDisc heart{0.25f, 0, float(2 * M_PI)};
    Material crosses, head_material, glow, petals_a_material, petals_b_material, heart_material;
    std::vector<ObjectTransform> placements = std::vector<ObjectTransform>(169 + 1 + 252);

    PlayFrame() {
        ring.thickness = outer_ring.thickness = 0.02f;
        ring.radius = 0.04f;
        outer_ring.radius = 0.065f;
        size_t p = 0;
        for (int row = 0; row < 13; row++) {
            for (int col = 0; col < 13; col++) {
                placements[p].x = -1.5f + 0.25f * float(col);
                placements[p++].y = 1.5f - 0.25f * float(row);
            }
        }
        p++;  // the avatar stays at the centre
        for (int i = 0; i < 84; i++, p += 3) {
            const float x = -1.2f + 0.2f * float(i % 12), y = -0.7f + 0.2f * float(i / 12);
            for (int k = 0; k < 3; k++) {
                placements[p + k].x = x;
                placements[p + k].y = y;
                placements[p + k].scale = k == 0 ? 0.02f : 0.028f;
            }
            placements[p + 1].z = -0.01f;
            placements[p + 1].angle_z = 0.3f + 0.01f * float(i);
            placements[p + 2].z = 0.01f;
        }
    }

    void fill(visuals::Scene& scene) {
        crosses.set(MATERIAL_ADDITIVE, 0.05f, 0.6f, 0.16f, 0.66f);
        head_material.set(0);
        glow.set(MATERIAL_ADDITIVE, 0.18f, 0.45f, 0.135f, 0.3105f);
        petals_a_material.set(0, 0.4f, 1, 0.3f, 0.6f);
        petals_b_material.set(0, 0.8f, 0.4f, 0.24f, 0.8f);
        heart_material.set(0, 0, 0, 0, 1);
        size_t p = 0;
        for (int i = 0; i < 169; i++) scene.append().set(&crosses, &cross, &placements[p++]);
        ObjectTransform& avatar = placements[p++];
        scene.append().set(&head_material, &head, &avatar);
        scene.append().set(&glow, &ring, &avatar);
        scene.append().set(&glow, &outer_ring, &avatar);
        for (int i = 0; i < 84; i++) {
            scene.append().set(&petals_a_material, &petals_a, &placements[p++]);
            scene.append().set(&petals_b_material, &petals_b, &placements[p++]);
            scene.append().set(&heart_material, &heart, &placements[p++]);
        }
    }
};

// Units appended, drawn and destroyed, as the play scene does every frame.
void BM_SceneOf424UnitsAndSwap(benchmark::State& state) {
    if (!open_window()) return state.SkipWithError("no display");
    PlayFrame frame;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-4.0 / 3, 4.0 / 3, -1, 1, -1, 10);
    for (auto _ : state) {
        clear();
        {
            visuals::Scene scene;
            frame.fill(scene);
            scene.draw();
        }
        SDL_GL_SwapBuffers();
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
}
BENCHMARK(BM_SceneOf424UnitsAndSwap)->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
