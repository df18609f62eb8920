// Computing one 1764-frame audio buffer (two 20 ms frame periods at 44100 Hz) in parts, with
// 0, 10 or 1000 messages pending, and the heap allocations made on that path.
//
// "later": the messages are due after the buffer, so every pass only looks at them.
// "due": the messages fall inside the buffer, so each one cuts it and is evaluated; they are
// posted again, outside the timing, before every buffer.
#include <atomic>
#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>

#include "demos/system/audio_effect.h"
#include "messaging/receiver.h"
#include "scripting/compile.h"
#include "scripting/dictionary.h"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
}

namespace {

// Counts every heap allocation of the program while `counting` is set.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

}  // namespace

extern "C" void* malloc(size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t n, size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
    return __libc_realloc(p, size);
}

namespace {

constexpr int kFrames = 1764;
constexpr double kRate = 44100.0;

void noop_handler(effect*, message_stamp*) {}

audio_effect* make_effect() {
    audio_effect* e = audio_effect_instantiate(nullptr);
    e->set_format(e, 44100, kFrames, 2);
    receiver* r = &e->base.base.base;
    dictionary* dict = get_dictionary();
    r->define(r, dict->new_atom(dict, "tick"), nullptr,
              reinterpret_cast<message_handler>(noop_handler));
    return e;
}

void post(audio_effect* e, double time) {
    message_stamp* stamp = message_stamp_instantiate(nullptr);
    stamp->time = time;
    e->base.post(&e->base, compile_cstring("tick", nullptr), stamp);
}

void BM_ComputeBufferMessagesLater(benchmark::State& state) {
    const int pending = static_cast<int>(state.range(0));
    audio_effect* e = make_effect();
    std::vector<float> buffer(2 * kFrames);
    // Far beyond every buffer computed here, so they stay pending.
    allocations.store(0);
    counting.store(true);
    for (int i = 0; i < pending; ++i) post(e, 1e12 + i);
    counting.store(false);
    // Posting does allocate (message, stamp, entry): this shows the count is live.
    state.counters["allocs_per_post"] = pending ? double(allocations.load()) / pending : 0.0;
    double t = 0.0;
    long total = 0, buffers = 0;
    for (auto _ : state) {
        audio_area area = {buffer.data(), 0, kFrames};
        allocations.store(0);
        counting.store(true);
        e->base.compute(&e->base, &area, t);
        counting.store(false);
        total += allocations.load();
        ++buffers;
        t += kFrames * 1000.0 / kRate;
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["allocs_per_buffer"] = double(total) / double(buffers ? buffers : 1);
}

void BM_ComputeBufferMessagesDue(benchmark::State& state) {
    const int pending = static_cast<int>(state.range(0));
    audio_effect* e = make_effect();
    std::vector<float> buffer(2 * kFrames);
    const double period = kFrames * 1000.0 / kRate;
    double t = 0.0;
    long total = 0, buffers = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < pending; ++i) post(e, t + period * (i + 0.5) / pending);
        audio_area area = {buffer.data(), 0, kFrames};
        state.ResumeTiming();
        allocations.store(0);
        counting.store(true);
        e->base.compute(&e->base, &area, t);
        counting.store(false);
        total += allocations.load();
        ++buffers;
        t += period;
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["allocs_per_buffer"] = double(total) / double(buffers ? buffers : 1);
}

}  // namespace

BENCHMARK(BM_ComputeBufferMessagesLater)->Arg(0)->Arg(10)->Arg(1000);
BENCHMARK(BM_ComputeBufferMessagesDue)->Arg(0)->Arg(10)->Arg(1000);
