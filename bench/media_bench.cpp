// Costs of the media paths for one 800 x 600 frame: TGA and PNG writing, PNG loading, the
// offline loop's frames per second with a trivial argb32 effect, and drawing a line of text.
// Each file benchmark is paired with the raw cost of moving the same number of bytes through
// the same kind of file (open, write or read, close): the physical limit for that output.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "demos/freetype/ft_renderer.h"
#include "demos/system/demo.h"
#include "demos/system/main-offline.h"
#include "demos/system/video_effect.h"
#include "demos/x-7/image_load_png.h"
#include "demos/x-7/image_save_png.h"
#include "demos/x-7/image_save_targa.h"
#include "library/stdio_stream.h"

namespace {

constexpr int W = 800, H = 600;

// A demo-like frame: smooth colour bands with a little noise, so that PNG compression has
// something realistic to do.
image* frame_image() {
    static image img{};
    if (!img.pixels) {
        image_instantiate(&img);
        image_init(&img, W, H, W);
        uint32_t noise = 12345;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                noise = noise * 1664525u + 1013904223u;
                uint32_t r = uint32_t(128 + 127 * std::sin(x * 0.02 + y * 0.01));
                uint32_t g = uint32_t(128 + 127 * std::sin(y * 0.03));
                uint32_t b = (uint32_t(x ^ y) & 0xF0) | (noise >> 28);
                img.pixels[y * W + x] = 0xFF000000u | r << 16 | g << 8 | b;
            }
    }
    return &img;
}

std::string temp_path(const char* name) { return std::string("/tmp/quil_media_bench_") + name; }

long file_size(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return 0;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fclose(f);
    return n;
}

void BM_TgaSave(benchmark::State& state) {
    image* img = frame_image();
    std::string path = temp_path("frame.tga");
    for (auto _ : state) {
        FILE* f = fopen(path.c_str(), "wb");
        image_save_targa(img, f);
        fclose(f);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * file_size(path));
    unlink(path.c_str());
}
BENCHMARK(BM_TgaSave)->Unit(benchmark::kMillisecond);

void BM_PngSave(benchmark::State& state) {
    image* img = frame_image();
    std::string path = temp_path("frame.png");
    for (auto _ : state) {
        FILE* f = fopen(path.c_str(), "wb");
        image_save_png(img, f);
        fclose(f);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * file_size(path));
    state.counters["file_bytes"] = double(file_size(path));
    unlink(path.c_str());
}
BENCHMARK(BM_PngSave)->Unit(benchmark::kMillisecond);

void BM_PngLoad(benchmark::State& state) {
    std::string path = temp_path("load.png");
    FILE* out = fopen(path.c_str(), "wb");
    image_save_png(frame_image(), out);
    fclose(out);
    for (auto _ : state) {
        stdio_stream* s = stdio_open(nullptr, path.c_str(), "rb");
        image* img = image_load_png(nullptr, &s->base);
        benchmark::DoNotOptimize(img->pixels[0]);
        image_destroy(img);
        object_retire(img);
        s->base.close(&s->base);
        object_retire(s);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * file_size(path));
    unlink(path.c_str());
}
BENCHMARK(BM_PngLoad)->Unit(benchmark::kMillisecond);

// The physical limits: the same number of bytes written with one fwrite (or read with one
// fread) through a file opened and closed each time. The sizes are those of the TGA file, the
// PNG file, and (for reading) the PNG file.
void BM_RawWrite(benchmark::State& state) {
    std::vector<char> bytes(size_t(state.range(0)), 'x');
    std::string path = temp_path("raw.bin");
    for (auto _ : state) {
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(bytes.data(), bytes.size(), 1, f);
        fclose(f);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
    unlink(path.c_str());
}

void BM_RawRead(benchmark::State& state) {
    std::vector<char> bytes(size_t(state.range(0)), 'x');
    std::string path = temp_path("raw_read.bin");
    FILE* out = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), bytes.size(), 1, out);
    fclose(out);
    for (auto _ : state) {
        FILE* f = fopen(path.c_str(), "rb");
        benchmark::DoNotOptimize(fread(bytes.data(), bytes.size(), 1, f));
        fclose(f);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
    unlink(path.c_str());
}

long png_size() {
    static long size = 0;
    if (!size) {
        std::string path = temp_path("size.png");
        FILE* f = fopen(path.c_str(), "wb");
        image_save_png(frame_image(), f);
        fclose(f);
        size = file_size(path);
        unlink(path.c_str());
    }
    return size;
}

const long tga_size = 18 + long(W) * H * 3 + 26;
BENCHMARK(BM_RawWrite)->Name("BM_RawWrite/tga_bytes")->Arg(tga_size)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawWrite)->Name("BM_RawWrite/png_bytes")->Apply([](benchmark::internal::Benchmark* b) {
    b->Arg(png_size());
})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawRead)->Name("BM_RawRead/png_bytes")->Apply([](benchmark::internal::Benchmark* b) {
    b->Arg(png_size());
})->Unit(benchmark::kMillisecond);

// The offline loop without sound: a trivial argb32 effect (it clears the frame) at 20 ms
// steps, 50 frames a run, each written as a TGA file. The raw limit for one frame is
// BM_RawWrite/tga_bytes.
void BM_OfflineLoopFrames(benchmark::State& state) {
    char dir_template[] = "/tmp/quil_media_bench_offline_XXXXXX";
    const char* dir = mkdtemp(dir_template);
    char previous[4096];
    if (!dir || !getcwd(previous, sizeof previous) || chdir(dir) != 0) {
        state.SkipWithError("no temporary directory");
        return;
    }
    demo* d = get_demo();
    argb32_video_effect* effect = argb32_video_effect_instantiate(nullptr);
    d->set_video_effect(d, &effect->base);
    d->name = "bench";
    d->width = W;
    d->height = H;
    d->frame_period = 20.0;
    d->duration = 50 * 20.0;
    d->no_sound = 1;
    d->offline = 1;
    fflush(stdout);
    int saved_stdout = dup(1);
    FILE* devnull = freopen("/dev/null", "w", stdout);
    (void)devnull;
    int frames = 0;
    for (auto _ : state) {
        d->running = 1;
        main_offline_loop(d);
        frames += 50;
    }
    fflush(stdout);
    dup2(saved_stdout, 1);
    close(saved_stdout);
    state.counters["frames_per_second"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(frames) * tga_size);
    std::string clean = std::string("rm -rf '") + dir + "'";
    if (chdir(previous) != 0 || system(clean.c_str()) != 0) state.SkipWithError("cleanup failed");
}
BENCHMARK(BM_OfflineLoopFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawPressStart(benchmark::State& state) {
    ft_renderer* r = ft_renderer_instantiate(nullptr);  // no "fonts" host: no default face
    stdio_stream* s = stdio_open(nullptr, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "rb");
    if (!r || !s) {
        state.SkipWithError("no renderer or font");
        return;
    }
    r->select_font(r, r->load_font(r, &s->base));
    r->pixel_size = 64;
    r->colour = 0xFFFFFFFF;
    image* target = frame_image();
    for (auto _ : state) {
        r->pen_x = 100;
        r->pen_y = 300;
        r->draw_cstring(r, target, "press start.");
    }
    r->close(r);
    object_retire(r);
}
BENCHMARK(BM_DrawPressStart)->Unit(benchmark::kMicrosecond);

}  // namespace
