// The software-framebuffer driver's hot path: each pixel converter on an 800-pixel row and on a
// whole 800 × 600 frame (row by row, as present calls it), against memcpy of the bytes the
// converter writes (the most any converter can do); and present of an 800 × 600 frame through
// the real "ddwin" window (run under scripts/with-services) against a bare lock, copy and flip
// of the same surface.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "demos/system/ddwin-win32/ddraw-window.h"
#include "demos/system/ddwin-win32/pixel_converters.h"
#include "demos/system/zel.h"

namespace {

constexpr int width = 800, height = 600;

struct member {
    const char* name;
    pixel_converter convert;
    int bytes;
};
const member members[] = {
    {"32_rgb", pixel_convert_32_rgb, 4}, {"32_bgr", pixel_convert_32_bgr, 4},
    {"24_rgb", pixel_convert_24_rgb, 3}, {"24_bgr", pixel_convert_24_bgr, 3},
    {"565_rgb", pixel_convert_565_rgb, 2}, {"565_bgr", pixel_convert_565_bgr, 2},
    {"555_rgb", pixel_convert_555_rgb, 2}, {"555_bgr", pixel_convert_555_bgr, 2},
};

std::vector<uint32_t> source_frame() {
    std::vector<uint32_t> frame(size_t(width) * height);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint32_t(i * 2654435761u);
    return frame;
}

// state.range(0): the member; state.range(1): rows (1 or the whole frame).
void BM_Convert(benchmark::State& state) {
    const member& m = members[state.range(0)];
    const int rows = int(state.range(1));
    const std::vector<uint32_t> source = source_frame();
    std::vector<uint8_t> destination(size_t(width) * m.bytes * rows);
    for (auto _ : state) {
        for (int y = 0; y < rows; ++y)
            m.convert(&source[size_t(y) * width], &destination[size_t(y) * width * m.bytes], width);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(m.name);
    state.SetBytesProcessed(int64_t(state.iterations()) * width * rows * m.bytes);
}

// The limit: memcpy of the destination's bytes, in the same rows.
void BM_MemcpyOfDestination(benchmark::State& state) {
    const int bytes = int(state.range(0));
    const int rows = int(state.range(1));
    const std::vector<uint32_t> source = source_frame();
    std::vector<uint8_t> destination(size_t(width) * bytes * rows);
    const auto* from = reinterpret_cast<const uint8_t*>(source.data());
    for (auto _ : state) {
        for (int y = 0; y < rows; ++y)
            std::memcpy(&destination[size_t(y) * width * bytes], from + size_t(y) * width * 4, size_t(width) * bytes);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * width * rows * bytes);
}

void converter_arguments(benchmark::internal::Benchmark* b) {
    for (int rows : {1, height})
        for (int i = 0; i < int(std::size(members)); ++i) b->Args({i, rows});
}
void memcpy_arguments(benchmark::internal::Benchmark* b) {
    for (int rows : {1, height})
        for (int bytes : {4, 3, 2}) b->Args({bytes, rows});
}

// The real window, opened once for both present benchmarks.
bool window_open() {
    static const bool opened = zel_open("ddwin", "ddwin bench", width, height) == 1;
    return opened;
}

void BM_DdwinPresent(benchmark::State& state) {
    if (!window_open()) {
        state.SkipWithError("no display for the ddwin window");
        return;
    }
    std::vector<uint32_t> frame = source_frame();
    for (auto _ : state) zel_present(frame.data(), 1);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// The least a present can do on this surface: lock, copy every row, unlock, flip.
void BM_BareLockCopyFlip(benchmark::State& state) {
    if (!window_open()) {
        state.SkipWithError("no display for the ddwin window");
        return;
    }
    SDL_Surface* screen = SDL_GetVideoSurface();
    const std::vector<uint32_t> frame = source_frame();
    const int row_bytes = width * screen->format->BytesPerPixel;
    for (auto _ : state) {
        if (SDL_MUSTLOCK(screen)) SDL_LockSurface(screen);
        auto* pixels = static_cast<uint8_t*>(screen->pixels);
        for (int y = 0; y < height; ++y)
            std::memcpy(pixels + size_t(y) * screen->pitch, &frame[size_t(y) * width], size_t(row_bytes));
        if (SDL_MUSTLOCK(screen)) SDL_UnlockSurface(screen);
        SDL_Flip(screen);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

}  // namespace

BENCHMARK(BM_Convert)->Apply(converter_arguments);
BENCHMARK(BM_MemcpyOfDestination)->Apply(memcpy_arguments);
BENCHMARK(BM_DdwinPresent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLockCopyFlip)->Unit(benchmark::kMillisecond);
