// Computing one 1764-frame audio buffer (two 20 ms frame periods at 44100 Hz) in parts, with
// 0, 10 or 1000 messages pending, and the heap calls made on that path; one driver callback
// next to the cost of clearing its buffer once.
//
// "later": the messages are due after the buffer, so every pass only looks at them.
// "due": the messages fall inside the buffer, so each one cuts it and is evaluated. They are
// all posted before the timing starts, for a fixed number of buffers, so that nothing but
// computing is timed.
//
// Heap calls (allocations and frees) are counted while compute runs: the path must make none.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "demos/system/audio_effect.h"
#include "demos/system/pan_portaudio_driver.h"
#include "messaging/receiver.h"
#include "scripting/compile.h"
#include "scripting/dictionary.h"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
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
extern "C" void free(void* p) {
    if (p && counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
    __libc_free(p);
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

// The posts wait in the effect's hand-off until it next looks: let it take them now, before
// anything is timed.
void take_posts(audio_effect* e) {
    receiver* r = &e->base.base.base;
    message_stamp* before = message_stamp_instantiate(nullptr);
    before->time = -1.0;
    r->peek_earliest(r, before);
    object_retire(before);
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
    state.counters["heap_calls_per_post"] = pending ? double(allocations.load()) / pending : 0.0;
    take_posts(e);
    double t = 0.0;
    allocations.store(0);
    counting.store(true);
    for (auto _ : state) {
        audio_area area = {buffer.data(), 0, kFrames};
        e->base.compute(&e->base, &area, t);
        t += kFrames * 1000.0 / kRate;
        benchmark::DoNotOptimize(buffer.data());
    }
    counting.store(false);
    state.counters["heap_calls_per_buffer"] =
        double(allocations.load()) / double(state.iterations() ? state.iterations() : 1);
}

// Buffers computed per run of the "due" benchmark: as many messages as fit in memory well.
int64_t due_buffers(int pending) { return pending >= 1000 ? 300 : pending >= 10 ? 30000 : 300000; }

void BM_ComputeBufferMessagesDue(benchmark::State& state) {
    const int pending = static_cast<int>(state.range(0));
    audio_effect* e = make_effect();
    std::vector<float> buffer(2 * kFrames);
    const double period = kFrames * 1000.0 / kRate;
    const int64_t buffers = state.max_iterations;
    for (int64_t b = 0; b < buffers; ++b)
        for (int i = 0; i < pending; ++i) post(e, b * period + period * (i + 0.5) / pending);
    take_posts(e);
    double t = 0.0;
    allocations.store(0);
    counting.store(true);
    for (auto _ : state) {
        audio_area area = {buffer.data(), 0, kFrames};
        e->base.compute(&e->base, &area, t);
        t += period;
        benchmark::DoNotOptimize(buffer.data());
    }
    counting.store(false);
    state.counters["heap_calls_per_buffer"] = double(allocations.load()) / double(buffers);
}

// One callback of the PortAudio driver with the clock running: what the audio library's thread
// pays per buffer, with the default (zeroing) compute_part and nothing pending.
void BM_CallbackBuffer(benchmark::State& state) {
    audio_effect* e = make_effect();
    pan_portaudio_driver* driver = pan_portaudio_driver_instantiate(nullptr);
    driver->sample_rate = 44100;
    driver->audio_effect = &e->base;
    driver->frames_per_buffer.store(kFrames);
    driver->clock_started.store(1);
    driver->callback_seen.store(1);
    std::vector<float> buffer(2 * kFrames, 1.0f);
    PaStreamCallbackTimeInfo time = {};
    for (auto _ : state) {
        pan_portaudio_callback(nullptr, buffer.data(), kFrames, &time, 0, driver);
        time.outputBufferDacTime += kFrames / kRate;
        benchmark::DoNotOptimize(buffer.data());
    }
}

// Anchor: clearing the buffer once, the least a buffer of silence costs.
void BM_CallbackBufferAnchorOneClear(benchmark::State& state) {
    std::vector<float> buffer(2 * kFrames, 1.0f);
    for (auto _ : state) {
        std::memset(buffer.data(), 0, buffer.size() * sizeof(float));
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_CallbackBuffer);
BENCHMARK(BM_CallbackBufferAnchorOneClear);
BENCHMARK(BM_ComputeBufferMessagesLater)->Arg(0)->Arg(10)->Arg(1000);
BENCHMARK(BM_ComputeBufferMessagesDue)->Arg(0)->Iterations(due_buffers(0));
BENCHMARK(BM_ComputeBufferMessagesDue)->Arg(10)->Iterations(due_buffers(10));
BENCHMARK(BM_ComputeBufferMessagesDue)->Arg(1000)->Iterations(due_buffers(1000));
