// Costs of the media paths for one 800 x 600 frame: TGA and PNG writing, PNG loading, the
// offline loop's frames with a trivial argb32 effect, and drawing a line of text.
//
// Each file benchmark runs its anchor in the same run, in alternating rounds, so that both meet
// the same machine (this one is shared: its speed drifts from minute to minute). The time
// column is the subject's wall time per item; the counters give the anchor's, both CPU times
// (this thread's) and the ratios subject / anchor of the rounds, min and median. The anchors:
// - TGA save and the offline loop: the same bytes written with one write(2) into a new file per
//   frame, as the loop makes one per frame. Files go to tmpfs (/dev/shm), so that the figures
//   are the processor's and the page cache's rather than a disk's, and are removed as they come,
//   outside the measured time.
// - PNG save and load: a bare libpng program with the same settings (no filtering, level 1,
//   filler and BGR order; the same transformations for reading), on three pictures: noise, a
//   gradient and a demo-like scene.
// Nothing is prepared inside a timed loop.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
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

enum picture_kind { noise, gradient, scene, picture_kinds };
const char* const picture_names[] = {"noise", "gradient", "scene"};

image* make_picture(picture_kind kind) {
    image* img = image_instantiate(nullptr);
    image_init(img, W, H, W);
    uint32_t random = 12345;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            random = random * 1664525u + 1013904223u;
            uint32_t p = 0;
            if (kind == noise) {
                p = random >> 8;
            } else if (kind == gradient) {
                p = uint32_t(x * 255 / W) << 16 | uint32_t(y * 255 / H) << 8 |
                    uint32_t((x + y) * 255 / (W + H));
            } else {  // smooth colour bands with a little noise
                uint32_t r = uint32_t(128 + 127 * std::sin(x * 0.02 + y * 0.01));
                uint32_t g = uint32_t(128 + 127 * std::sin(y * 0.03));
                uint32_t b = (uint32_t(x ^ y) & 0xF0) | (random >> 28);
                p = r << 16 | g << 8 | b;
            }
            img->pixels[y * W + x] = 0xFF000000u | p;
        }
    return img;
}

// Made once, outside every timed loop.
image* picture(picture_kind kind) {
    static image* pictures[picture_kinds] = {};
    if (!pictures[kind]) pictures[kind] = make_picture(kind);
    return pictures[kind];
}

// A directory of the benchmarks' own on tmpfs, removed at the end of the program.
const std::string& bench_dir() {
    static struct dir {
        std::string path;
        dir() {
            char name[] = "/dev/shm/quil_media_bench_XXXXXX";
            path = mkdtemp(name) ? name : "/tmp";
        }
        ~dir() {
            std::string clean = "rm -rf '" + path + "'";
            if (path != "/tmp" && system(clean.c_str()) != 0) perror("rm");
        }
    } the_dir;
    return the_dir.path;
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return bytes;
    fseek(f, 0, SEEK_END);
    bytes.resize(size_t(ftell(f)));
    fseek(f, 0, SEEK_SET);
    if (fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    fclose(f);
    return bytes;
}

// The file one save writes, as the subject writes it (the anchors write the same bytes).
std::vector<uint8_t> saved_bytes(int (*save)(image*, FILE*), image* img) {
    std::string path = bench_dir() + "/probe";
    FILE* f = fopen(path.c_str(), "wb");
    save(img, f);
    fclose(f);
    std::vector<uint8_t> bytes = read_file(path);
    unlink(path.c_str());
    return bytes;
}

int save_png(image* img, FILE* f) {
    image_save_png(img, f);
    return 1;
}

double seconds(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// One round of the subject, then one of the anchor (the order swaps every round), each followed
// by its untimed clean-up (told which side ran: 0 the subject, 1 the anchor). `items` per round:
// the figures are per item, the counters in microseconds.
void paired_rounds(benchmark::State& state, const std::function<void()>& subject,
                   const std::function<void()>& anchor,
                   const std::function<void(int which)>& clean_up,
                   int items = 1) {
    std::vector<double> wall[2], cpu[2], ratio;
    auto timed = [&](int which) {
        double w = seconds(CLOCK_MONOTONIC), c = seconds(CLOCK_THREAD_CPUTIME_ID);
        (which == 0 ? subject : anchor)();
        wall[which].push_back((seconds(CLOCK_MONOTONIC) - w) / items);
        cpu[which].push_back((seconds(CLOCK_THREAD_CPUTIME_ID) - c) / items);
        clean_up(which);
    };
    // A first round of each side, not counted: caches, page tables and libpng's tables warm up.
    timed(0);
    timed(1);
    for (int which : {0, 1}) wall[which].clear(), cpu[which].clear();
    for (auto _ : state) {
        const int first = int(ratio.size() % 2);
        timed(first);
        timed(1 - first);
        ratio.push_back(wall[0].back() / wall[1].back());
        state.SetIterationTime(wall[0].back() * items);
    }
    state.counters["cpu_us"] = median(cpu[0]) * 1e6;
    state.counters["anchor_us"] = median(wall[1]) * 1e6;
    state.counters["anchor_cpu_us"] = median(cpu[1]) * 1e6;
    // Best round against best round: a stall of the shared machine in one anchor round would
    // make the smallest per-round ratio meaningless.
    state.counters["ratio_min"] = *std::min_element(wall[0].begin(), wall[0].end()) /
                                  *std::min_element(wall[1].begin(), wall[1].end());
    state.counters["ratio_median"] = median(ratio);
}

// The physical limit of one frame: its bytes, one write(2), one new file.
void write_new_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || close(fd) != 0)
        abort();
}

void BM_TgaSave(benchmark::State& state) {
    image* img = picture(scene);
    const std::vector<uint8_t> bytes = saved_bytes(image_save_targa, img);
    const std::string path = bench_dir() + "/frame.tga";
    paired_rounds(
        state,
        [&] {
            FILE* f = fopen(path.c_str(), "wb");
            if (!image_save_targa(img, f) || fclose(f) != 0) abort();
        },
        [&] { write_new_file(path, bytes); }, [&](int) { unlink(path.c_str()); });
}
BENCHMARK(BM_TgaSave)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The libpng calls of a bare program with the writer's settings.
void bare_png_save(const image* img, FILE* f) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) abort();
    png_init_io(png, f);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, png_uint_32(img->width), png_uint_32(img->height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_set_compression_level(png, 1);
    for (int row = 0; row < img->height; row++)
        png_write_row(png, reinterpret_cast<png_const_bytep>(img->pixels + row * img->stride));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
}

void BM_PngSave(benchmark::State& state) {
    image* img = picture(picture_kind(state.range(0)));
    const std::string path = bench_dir() + "/frame.png";
    auto save_with = [&](void (*save)(image*, FILE*)) {
        FILE* f = fopen(path.c_str(), "wb");
        save(img, f);
        fclose(f);
    };
    paired_rounds(
        state, [&] { save_with(image_save_png); },
        [&] { save_with([](image* i, FILE* f) { bare_png_save(i, f); }); },
        [&](int) { unlink(path.c_str()); });
    state.counters["file_bytes"] = double(saved_bytes(save_png, img).size());
}

// A bare program's load with the loader's transformations for an RGB file: a filler byte of
// 255 after each pixel and BGR order, into one new picture.
uint32_t* bare_png_load(FILE* f) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) abort();
    png_init_io(png, f);
    png_read_info(png, info);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_read_update_info(png, info);
    png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    uint32_t* pixels = static_cast<uint32_t*>(malloc(size_t(width) * height * 4));
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; y++)
        rows[y] = reinterpret_cast<png_bytep>(pixels + size_t(y) * width);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return pixels;
}

// The file to load, written once by the framework's writer.
std::string png_file(picture_kind kind) {
    std::string path = bench_dir() + "/load_" + picture_names[kind] + ".png";
    if (access(path.c_str(), F_OK) != 0) {
        FILE* f = fopen(path.c_str(), "wb");
        image_save_png(picture(kind), f);
        fclose(f);
    }
    return path;
}

void BM_PngLoad(benchmark::State& state) {
    const std::string path = png_file(picture_kind(state.range(0)));
    paired_rounds(
        state,
        [&] {
            stdio_stream* s = stdio_open(nullptr, path.c_str(), "rb");
            image* img = image_load_png(nullptr, &s->base);
            benchmark::DoNotOptimize(img->pixels[0]);
            image_destroy(img);
            object_retire(img);
            s->base.close(&s->base);
            object_retire(s);
        },
        [&] {
            FILE* f = fopen(path.c_str(), "rb");
            uint32_t* pixels = bare_png_load(f);
            benchmark::DoNotOptimize(pixels[0]);
            free(pixels);
            fclose(f);
        },
        [](int) {});
}

void each_picture(benchmark::internal::Benchmark* b) {
    b->ArgName("picture");
    for (int kind = 0; kind < picture_kinds; kind++) b->Arg(kind);
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_PngSave)->Apply(each_picture);
BENCHMARK(BM_PngLoad)->Apply(each_picture);

// The offline loop without sound: a trivial argb32 effect (it clears the frame) at 20 ms
// steps, 50 frames a round, each written as a TGA file into the benchmark's tmpfs directory.
// Counters per frame, the time column per round of 50. The anchor writes the same bytes per
// frame into 50 new files.
constexpr int frames_per_round = 50;

// The loop's files (bench-...) go on numbering across runs; the anchor's (anchor-...) reuse
// theirs.
std::string offline_file(int frame, const char* base = "bench") {
    char name[64];
    snprintf(name, sizeof name, "/%s-%010d.tga", base, frame);
    return bench_dir() + name;
}

void BM_OfflineLoopFrames(benchmark::State& state) {
    char previous[4096];
    if (!getcwd(previous, sizeof previous) || chdir(bench_dir().c_str()) != 0) {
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
    d->duration = frames_per_round * 20.0;
    d->no_sound = 1;
    d->offline = 1;
    // The frames the effect draws are black: the anchor writes a black frame's file.
    image black{};
    image_instantiate(&black);
    image_init(&black, W, H, W);
    const std::vector<uint8_t> bytes = saved_bytes(image_save_targa, &black);
    image_destroy(&black);
    fflush(stdout);
    int saved_stdout = dup(1);
    FILE* devnull = freopen("/dev/null", "w", stdout);
    (void)devnull;
    int first = 0;  // the driver numbers on across runs
    paired_rounds(
        state,
        [&] {
            d->running = 1;
            if (main_offline_loop(d) != 0) abort();
        },
        [&] {
            for (int i = 0; i < frames_per_round; i++)
                write_new_file(offline_file(i, "anchor"), bytes);
        },
        [&](int which) {
            for (int i = 0; i < frames_per_round; i++)
                unlink(which == 0 ? offline_file(first + i).c_str()
                                  : offline_file(i, "anchor").c_str());
            if (which == 0) first += frames_per_round;
        },
        frames_per_round);
    fflush(stdout);
    dup2(saved_stdout, 1);
    close(saved_stdout);
    if (chdir(previous) != 0) state.SkipWithError("cannot go back");
}
BENCHMARK(BM_OfflineLoopFrames)->UseManualTime()->Unit(benchmark::kMicrosecond);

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
    image* target = picture(scene);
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
